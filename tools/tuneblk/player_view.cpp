#include "tools/tuneblk/player_view.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace tuneblk {
namespace {

constexpr double kChipHz = 14'318'180.0 / 4 / 72;  // the chip's sample rate, 49,716 Hz
constexpr double kBarDb = 48.0;                     // the level bar spans this much
constexpr double kDbPerStep = 0.1875;
constexpr std::size_t kViewColumns = 80;

// At most columns characters (the text is ASCII or whole UTF-8 sequences; only ASCII is cut).
std::string fit_width(const std::string& text, std::size_t columns) {
    if (text.size() <= columns) return text;
    return text.substr(0, columns - 3) + "...";
}

}  // namespace

std::string note_name(unsigned fnum, unsigned block) {
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (fnum == 0) return "?";
    const double hz = fnum * kChipHz / static_cast<double>(1u << (20 - block));
    const long midi = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
    if (midi < 0) return "?";
    return std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1);
}

namespace {

// Fills from an attenuation in the chip's steps, 0 loudest.
unsigned level_cells(unsigned attenuation) {
    const double fill = (kBarDb - attenuation * kDbPerStep) / kBarDb * kLevelBarWidth;
    return fill <= 0 ? 0u : std::min(kLevelBarWidth, static_cast<unsigned>(std::lround(fill)));
}

std::string channel_note(const opl::RegisterFile& r, unsigned ch) {
    const std::uint8_t b0 = r[static_cast<std::uint8_t>(0xB0 + ch)];
    const unsigned fnum = r[static_cast<std::uint8_t>(0xA0 + ch)] | ((b0 & 0x03u) << 8);
    return note_name(fnum, (b0 >> 2) & 0x07u);
}

// Percussive voices 6-10: the bit in register BD that strikes the drum, the channel whose
// frequency pitches it, and the operator heard.
struct Drum {
    const char* name;
    std::uint8_t key_bit;
    unsigned channel;
    bool carrier;
};
constexpr std::array<Drum, kViewVoices - kFirstDrumVoice> kDrums{{
    {"bass drum", 0x10, 6, true},
    {"snare", 0x08, 7, true},
    {"tom-tom", 0x04, 8, false},
    {"cymbal", 0x02, 8, true},
    {"hi-hat", 0x01, 7, false},
}};

}  // namespace

const char* drum_name(unsigned voice) {
    return voice >= kFirstDrumVoice && voice < kViewVoices ? kDrums[voice - kFirstDrumVoice].name : "";
}

std::array<VoiceView, kViewVoices> read_voices(const opl::Ym3812& chip) {
    std::array<VoiceView, kViewVoices> out{};
    const opl::RegisterFile& r = chip.registers();
    const bool percussive = (r[0xBD] & 0x20) != 0;
    const unsigned melodic = percussive ? kFirstDrumVoice : kMelodicViewVoices;
    for (unsigned ch = 0; ch < melodic; ++ch) {
        VoiceView& v = out[ch];
        v.keyed = (r[static_cast<std::uint8_t>(0xB0 + ch)] & 0x20) != 0;
        if (v.keyed) v.note = channel_note(r, ch);
        v.level = level_cells(chip.synth().carrier_attenuation(static_cast<int>(ch)));
    }
    if (!percussive) return out;
    for (unsigned i = 0; i < kDrums.size(); ++i) {
        const Drum& d = kDrums[i];
        VoiceView& v = out[kFirstDrumVoice + i];
        v.keyed = (r[0xBD] & d.key_bit) != 0;
        if (v.keyed) v.note = channel_note(r, d.channel);
        const int ch = static_cast<int>(d.channel);
        v.level =
            level_cells(d.carrier ? chip.synth().carrier_attenuation(ch) : chip.synth().modulator_attenuation(ch));
    }
    return out;
}

std::string clock_text(double seconds) {
    if (seconds < 0) seconds = 0;
    const long tenths = std::lround(seconds * 10);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return buf;
}

namespace {

const char* state_text(PlayerState s) {
    switch (s) {
    case PlayerState::playing: return "playing";
    case PlayerState::paused: return "paused";
    case PlayerState::finished: return "finished";
    }
    return "";
}

std::string times(const PlayerScreen& s) {
    return clock_text(s.elapsed) + " / " + (s.total ? clock_text(*s.total) : std::string("?"));
}

}  // namespace

std::string status_line(const PlayerScreen& s) {
    return "tune " + std::to_string(s.tune) + "  " + times(s) + "  " + state_text(s.state);
}

std::vector<std::string> screen_lines(const PlayerScreen& s) {
    std::vector<std::string> lines;
    lines.push_back(s.block + "  tune " + std::to_string(s.tune) + " (" + std::to_string(s.position + 1) + " of " +
                    std::to_string(s.count) + ")" + (s.repeat ? "  repeating" : ""));
    lines.push_back("  " + times(s) + "  " + state_text(s.state));
    // The sound's state stays in view: a terminal line printed beside the view would be drawn over.
    lines.push_back(fit_width("  " + s.sound, kViewColumns));
    lines.push_back("");
    const unsigned voices = s.percussive ? kViewVoices : kMelodicViewVoices;
    for (unsigned v = 0; v < kViewVoices; ++v) {
        if (v >= voices) {
            lines.push_back("");  // the view keeps its height when the mode changes
            continue;
        }
        const VoiceView& view = s.voices[v];
        char head[32];
        std::snprintf(head, sizeof head, "  voice %-2u %-4s ", v, view.keyed ? view.note.c_str() : "-");
        std::string line = head;
        for (unsigned i = 0; i < kLevelBarWidth; ++i) line += i < view.level ? "\u2588" : "\u00b7";
        if (s.percussive && v >= kFirstDrumVoice) line += std::string("  ") + drum_name(v);
        lines.push_back(line);
    }
    lines.push_back("");
    lines.push_back("  space pause  r restart  \u2190/\u2192 10 s  n/p next/previous tune  q quit");
    return lines;
}

void InPlaceView::write_all(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal has gone: nothing to show it on
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void InPlaceView::draw(const std::vector<std::string>& lines) {
    std::string text;
    if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "A";
    for (const std::string& line : lines) text += "\r" + line + "\x1b[K\r\n";
    // Lines left over from a longer draw are cleared, so the cursor always ends below them all.
    for (std::size_t i = lines.size(); i < drawn_; ++i) text += "\r\x1b[K\r\n";
    drawn_ = std::max(drawn_, lines.size());
    write_all(text);
}

void InPlaceView::draw_line(const std::string& line) {
    write_all("\r" + line + "\x1b[K");
    line_open_ = true;
}

void InPlaceView::finish() {
    if (line_open_) write_all("\r\n");
    line_open_ = false;
    drawn_ = 0;
}

}  // namespace tuneblk
