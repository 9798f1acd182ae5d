#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "midi/builder.h"

namespace midi::builder {

uint8_t loudness(int velocity, int volume, int expression) {
    if (velocity <= 0) return 0;
    double product = velocity / 127.0 * (volume / 127.0) * (expression / 127.0);
    if (product <= 0) return 1;
    // General MIDI gain: 40 log10 of the product. The driver's volume scales the level in
    // 0.75 dB steps, 63 of them for the whole range, so 0 dB is 128 and -47.25 dB is 0.
    double db = 40.0 * std::log10(product);
    double v = 128.0 * (1.0 + db / 47.25);
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 8, 127));
}

int percussive_voice(int n) {
    if (n == 35 || n == 36) return 6;
    if (n >= 37 && n <= 40) return 7;
    if (n == 41 || n == 43 || n == 45 || n == 47 || n == 48 || n == 50 || (n >= 60 && n <= 68)) return 8;
    if (n == 49 || n == 51 || n == 52 || n == 53 || n == 55 || n == 56 || n == 57 || n == 59) return 9;
    return 10;  // hi-hats, tambourine and the small high percussion
}

DrumFamily drum_family(int n) {
    switch (n) {
        case 35: case 36: return DrumFamily::kick;
        case 37: case 38: case 39: case 40: return DrumFamily::snare;
        case 41: case 43: case 45: case 47: case 48: case 50:
        case 86: case 87: return DrumFamily::tom;  // the surdos of the extended kit
        case 42: case 44: case 46: return DrumFamily::hi_hat;
        case 49: case 51: case 52: case 53: case 55: case 57: case 59: return DrumFamily::cymbal;
        default: return DrumFamily::other;
    }
}

std::optional<int> bank_drum(const Bank& bank, int note) {
    if (note < 0 || note > 127) return std::nullopt;
    if (bank.drums[note]) return note;
    DrumFamily family = drum_family(note);
    for (int d = 1; d < 128; ++d)
        for (int n : {note - d, note + d})
            if (n >= 0 && n < 128 && bank.drums[n] && drum_family(n) == family) return n;
    return std::nullopt;
}

int sound_distance(const Timbre& a, const Timbre& b, bool single) {
    // Per value of an operator (KSL, MULTI, FB, AR, SL, EG, DR, RR, TL, AM, VIB, KSR, FM): the
    // level counts a quarter per 0.75 dB step; a change of frequency multiple or connection is
    // a different sound rather than a shade of one.
    static constexpr int kWeight[13] = {1, 4, 1, 1, 1, 2, 1, 1, 0, 1, 1, 1, 8};
    int d = 0;
    for (int half = 0; half < (single ? 1 : 2); ++half) {
        int at = 13 * half;
        for (int i = 0; i < 13; ++i) {
            int diff = std::abs(int{a[at + i]} - int{b[at + i]});
            d += i == 8 ? (diff + 2) / 4 : kWeight[i] * (i == 1 || i == 12 ? diff != 0 : diff);
        }
        if (a[26 + half] != b[26 + half]) d += 4;
    }
    return d;
}

std::optional<double> self_release_us(const FmPatch& patch) {
    // The chip's rate 1 takes 2,826 ms for a whole attack and 39,281 ms to decay 96 dB; each
    // rate above halves that, and attack rate 15 is instant. Key scaling only shortens the
    // times, so leaving it out keeps them an upper bound; a tenth more covers rounding.
    constexpr double kLostDb = 48.0;  // a note this far down is lost under the other voices
    double longest = 0;
    bool additive = patch.rC0 & 1;
    for (const OperatorRegs* op : {&patch.car, &patch.mod}) {
        if (op == &patch.mod && !additive) break;  // a modulator is not heard by itself
        int ar = op->r60 >> 4, dr = op->r60 & 15, sl = op->r80 >> 4;
        double sustain_db = sl == 15 ? 93.0 : 3.0 * sl;
        bool sustains = op->r20 & 0x20;
        if (ar == 0 || dr == 0 || (sustains && sustain_db < kLostDb)) return std::nullopt;
        double attack = ar == 15 ? 0.0 : 2826.24e3 / (1 << (ar - 1));
        double decay = 39280.64e3 * std::min(sustain_db, kLostDb) / 96.0 / (1 << (dr - 1));
        longest = std::max(longest, attack + decay);
    }
    return longest * 1.1;
}

Timbre percussive_timbre(int voice, const Instrument& drum) {
    return voice == 6 ? timbre_from_patch(drum.patch) : single_operator_timbre(drum.patch.car, drum.patch.rC0);
}

SmfEvent board_event(uint32_t t, int code, std::initializer_list<uint8_t> payload) {
    SmfEvent e;
    e.time = t;
    e.status = 0xFF;
    e.meta_type = 0x7F;
    e.data = {0x00, 0x00, 0x3F, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    for (uint8_t b : payload) e.data.push_back(b);  // not insert(): GCC 12 sees a false -Warray-bounds there
    return e;
}

bool is_board_event(const SmfEvent& e) {
    return e.is_meta(0x7F) && e.data.size() >= 3 && e.data[0] == 0 && e.data[1] == 0 && e.data[2] == 0x3F;
}

uint32_t tick_factor(uint32_t tempo, uint32_t division) {
    if (division == 0) return 1;
    uint32_t s = tempo / 1000 * 1194 + tempo % 1000 * 1194 / 1000;
    return s / division;
}

uint16_t choose_division(uint16_t division, const std::vector<uint32_t>& tempos) {
    uint32_t fastest = *std::min_element(tempos.begin(), tempos.end());
    uint32_t slowest = *std::max_element(tempos.begin(), tempos.end());
    // Precise: the fastest tempo's MIDI tick is 256 timer clocks or more. Exact: the slowest
    // tempo's MIDI tick is no longer than a driver tick, so that every count of driver ticks is
    // some count of MIDI ticks.
    constexpr uint32_t kPrecise = 256, kExact = 23864;
    auto fits = [&](uint32_t d) { return tick_factor(fastest, d) >= kPrecise && tick_factor(slowest, d) <= kExact; };
    if (division > 0 && division < 0x8000 && fits(division)) return division;
    uint32_t hi = std::max<uint32_t>(1, tick_factor(fastest, 1) / kPrecise);
    uint32_t lo = tick_factor(slowest, 1) / (kExact + 1) + 1;
    hi = std::min<uint32_t>(hi, 0x7FFF);
    if (division > 0 && division < 0x8000 && lo <= hi) {
        // A multiple or a whole part of the input's division keeps its beats on whole ticks.
        for (uint32_t m = 2; division * m <= hi; ++m)
            if (division * m >= lo) return static_cast<uint16_t>(division * m);
        for (uint32_t d = division - 1; d >= lo && d > 0; --d)
            if (d <= hi && division % d == 0) return static_cast<uint16_t>(d);
    }
    // Exact timing comes first when both cannot be had.
    uint32_t d = lo > hi ? lo : std::clamp<uint32_t>(division, lo, hi);
    return static_cast<uint16_t>(std::clamp<uint32_t>(d, 1, 0x7FFF));
}

}  // namespace midi::builder
