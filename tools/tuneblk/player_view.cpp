#include "tools/tuneblk/player_view.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace tuneblk {
namespace {

constexpr double kChipHz = 14'318'180.0 / 4 / 72;  // the chip's sample rate, 49,716 Hz
constexpr double kBarDb = 48.0;                     // the level bar spans this much
constexpr double kDbPerStep = 0.1875;

}  // namespace

std::string note_name(unsigned fnum, unsigned block) {
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (fnum == 0) return "?";
    const double hz = fnum * kChipHz / static_cast<double>(1u << (20 - block));
    const long midi = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
    if (midi < 0) return "?";
    return std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1);
}

std::array<VoiceView, kViewVoices> read_voices(const opl::Ym3812& chip) {
    std::array<VoiceView, kViewVoices> out{};
    const opl::RegisterFile& r = chip.registers();
    for (unsigned ch = 0; ch < kViewVoices; ++ch) {
        const std::uint8_t b0 = r[static_cast<std::uint8_t>(0xB0 + ch)];
        const unsigned fnum = r[static_cast<std::uint8_t>(0xA0 + ch)] | ((b0 & 0x03u) << 8);
        VoiceView& v = out[ch];
        v.keyed = (b0 & 0x20) != 0;
        if (v.keyed) v.note = note_name(fnum, (b0 >> 2) & 0x07u);
        const double db = chip.synth().carrier_attenuation(static_cast<int>(ch)) * kDbPerStep;
        const double fill = (kBarDb - db) / kBarDb * kLevelBarWidth;
        v.level = fill <= 0 ? 0u : std::min(kLevelBarWidth, static_cast<unsigned>(std::lround(fill)));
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
    static constexpr const char* kDrums[3] = {"bass drum", "snare/hi-hat", "tom/cymbal"};
    std::vector<std::string> lines;
    lines.push_back(s.block + "  tune " + std::to_string(s.tune) + " (" + std::to_string(s.position + 1) + " of " +
                    std::to_string(s.count) + ")" + (s.repeat ? "  repeating" : ""));
    lines.push_back("  " + times(s) + "  " + state_text(s.state));
    lines.push_back("");
    for (unsigned ch = 0; ch < kViewVoices; ++ch) {
        const VoiceView& v = s.voices[ch];
        char head[32];
        std::snprintf(head, sizeof head, "  voice %u  %-4s ", ch + 1, v.keyed ? v.note.c_str() : "-");
        std::string line = head;
        for (unsigned i = 0; i < kLevelBarWidth; ++i) line += i < v.level ? "\u2588" : "\u00b7";
        if (s.percussive && ch >= 6) line += std::string("  ") + kDrums[ch - 6];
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
