// What tuneblk play shows while it plays: a one-screen view of the tune (block, tune, elapsed
// and total time, a row per voice with the note it sounds and a level bar from the chip's own
// envelope), redrawn in place on a terminal; or one status line where there is no room for it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "opl/ym3812.h"

namespace tuneblk {

inline constexpr unsigned kViewVoices = 9;
inline constexpr unsigned kLevelBarWidth = 32;

struct VoiceView {
    bool keyed = false;
    std::string note;    // "C#4" while keyed, else empty
    unsigned level = 0;  // filled cells of the level bar, 0..kLevelBarWidth
};

// The voices as the chip holds them now: pitch from the frequency registers, level from the
// carrier's envelope (48 dB across the bar).
std::array<VoiceView, kViewVoices> read_voices(const opl::Ym3812& chip);

// The note nearest a channel's frequency: block and F-number as in registers A0-B8.
std::string note_name(unsigned fnum, unsigned block);

enum class PlayerState { playing, paused, finished };

struct PlayerScreen {
    std::string block;
    unsigned tune = 0;
    unsigned position = 0, count = 1;  // which of the block's tunes, from 0, and how many
    bool repeat = false;
    double elapsed = 0;               // seconds
    std::optional<double> total;      // one play of the tune, when it ends
    PlayerState state = PlayerState::playing;
    bool percussive = false;          // rhythm mode: voices 7-9 are drums
    std::array<VoiceView, kViewVoices> voices{};
};

// "1:02.3"
std::string clock_text(double seconds);
// The view's lines (always the same number of them, none over 80 columns).
std::vector<std::string> screen_lines(const PlayerScreen& screen);
// "tune 3  1:02.3 / 3:10.0  playing"
std::string status_line(const PlayerScreen& screen);

// Draws a list of lines at the same place on a terminal: the first draw prints them, each later
// one moves back up over them and overwrites, in one write, so nothing flickers.
class InPlaceView {
public:
    explicit InPlaceView(int fd) : fd_(fd) {}
    void draw(const std::vector<std::string>& lines);
    // A single line, redrawn on itself (carriage return, no newline).
    void draw_line(const std::string& line);
    // Leaves the cursor below what was drawn.
    void finish();

private:
    void write_all(const std::string& text);
    int fd_;
    std::size_t drawn_ = 0;
    bool line_open_ = false;
};

}  // namespace tuneblk
