#include "formats/register_decode.h"

#include <cmath>
#include <cstdio>

namespace formats {
namespace {

constexpr double kChipRate = 49'716.0;

std::string format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Operator slots 0x00-0x15 skip 0x06, 0x07, 0x0E, 0x0F; three groups of six, each holding the
// modulators of three channels and then their carriers.
bool slot_of(std::uint8_t offset, unsigned& channel, bool& carrier) {
    const unsigned group = offset / 8, within = offset % 8;
    if (group > 2 || within > 5) return false;
    channel = group * 3 + within % 3;
    carrier = within >= 3;
    return true;
}

std::string slot_name(unsigned channel, bool carrier) {
    return format("ch%u %s", channel, carrier ? "carrier" : "modulator");
}

const char* const kWaveforms[] = {"sine", "half sine", "absolute sine", "quarter sine"};

}  // namespace

std::string describe_pitch(unsigned fnum, unsigned block) {
    const double hz = fnum * kChipRate / std::ldexp(1.0, 20 - static_cast<int>(block));
    if (hz <= 0) return "silent";
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const long midi = std::lround(69 + 12 * std::log2(hz / 440.0));
    if (midi < 0 || midi > 127) return format("%.1f Hz", hz);  // no note name outside MIDI's range
    const int octave = static_cast<int>(midi / 12) - 1;
    return format("%s%d, %.1f Hz", names[((midi % 12) + 12) % 12], octave, hz);
}

std::string RegisterDecoder::decode(std::uint8_t reg, std::uint8_t v) {
    regs_[reg] = v;
    unsigned ch = 0;
    bool carrier = false;
    if (reg == 0x01) return v & 0x20 ? "waveform select on" : "waveform select off";
    if (reg == 0x02) return format("timer 1 count %u (%u us a period)", v, (256u - v) * 80u);
    if (reg == 0x03) return format("timer 2 count %u (%u us a period)", v, (256u - v) * 320u);
    if (reg == 0x04) {
        if (v & 0x80) return "timer IRQ reset";
        return format("timers: 1 %s%s, 2 %s%s", v & 0x01 ? "started" : "stopped", v & 0x40 ? " masked" : "",
                      v & 0x02 ? "started" : "stopped", v & 0x20 ? " masked" : "");
    }
    if (reg == 0x08) return format("CSM %s, note select %u", v & 0x80 ? "on" : "off", (v >> 6) & 1);
    if (reg >= 0x20 && reg <= 0x35 && slot_of(reg - 0x20, ch, carrier))
        return format("%s multiple %u%s%s%s%s", slot_name(ch, carrier).c_str(), v & 15, v & 0x80 ? " tremolo" : "",
                      v & 0x40 ? " vibrato" : "", v & 0x20 ? " sustained" : " decaying", v & 0x10 ? " KSR" : "");
    if (reg >= 0x40 && reg <= 0x55 && slot_of(reg - 0x40, ch, carrier)) {
        static const char* const ksl[] = {"0", "3", "1.5", "6"};
        return format("%s level %s%.2f dB (TL %u), KSL %s dB/oct", slot_name(ch, carrier).c_str(), v & 63 ? "-" : "",
                      (v & 63) * 0.75, v & 63, ksl[v >> 6]);
    }
    if (reg >= 0x60 && reg <= 0x75 && slot_of(reg - 0x60, ch, carrier))
        return format("%s attack %u decay %u", slot_name(ch, carrier).c_str(), v >> 4, v & 15);
    if (reg >= 0x80 && reg <= 0x95 && slot_of(reg - 0x80, ch, carrier))
        return format("%s sustain level %s%u dB (SL %u) release %u", slot_name(ch, carrier).c_str(), v >> 4 ? "-" : "",
                      (v >> 4) == 15 ? 93u : (v >> 4) * 3u, v >> 4, v & 15);
    if (reg >= 0xE0 && reg <= 0xF5 && slot_of(reg - 0xE0, ch, carrier))
        return format("%s waveform %u (%s)", slot_name(ch, carrier).c_str(), v & 3, kWaveforms[v & 3]);
    if (reg >= 0xA0 && reg <= 0xA8) {
        const std::uint8_t b = regs_[reg + 0x10];
        const unsigned fnum = v | ((b & 3u) << 8), block = (b >> 2) & 7;
        return format("ch%u F-num 0x%03x block %u (%s)", reg - 0xA0, fnum, block, describe_pitch(fnum, block).c_str());
    }
    if (reg >= 0xB0 && reg <= 0xB8) {
        const unsigned fnum = regs_[reg - 0x10] | ((v & 3u) << 8), block = (v >> 2) & 7;
        return format("ch%u %s block %u F-num 0x%03x (%s)", reg - 0xB0, v & 0x20 ? "key-on" : "key-off", block, fnum,
                      describe_pitch(fnum, block).c_str());
    }
    if (reg == 0xBD) {
        std::string s = format("tremolo depth %s dB, vibrato depth %s cents, ", v & 0x80 ? "4.8" : "1",
                               v & 0x40 ? "14" : "7");
        if (!(v & 0x20)) return s + "melodic mode";
        s += "percussive mode";
        static const char* const drums[] = {"hi-hat", "cymbal", "tom", "snare", "bass drum"};
        const char* sep = ", keyed:";
        for (int i = 4; i >= 0; --i) {
            if (!(v & (1 << i))) continue;
            s += sep;
            s += " ";
            s += drums[i];
            sep = "";
        }
        return s;
    }
    if (reg >= 0xC0 && reg <= 0xC8)
        return format("ch%u feedback %u, %s", reg - 0xC0, (v >> 1) & 7, v & 1 ? "additive" : "FM");
    return "no register";
}

}  // namespace formats
