// What tuneblk play shows while it plays: a one-screen view of the tune (block, tune, elapsed
// and total time, the sound's state, a row per driver voice with the note it sounds and a level
// bar from the chip's own envelope), redrawn in place on a terminal; or one status line where
// there is no room for it. Voices are numbered as the driver and every other command number
// them: 0-8 melodic, or in percussive mode 0-5 melodic and 6-10 the five drums.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "opl/ym3812.h"

namespace tuneblk {

// The driver's voices: nine melodic channels, or six and five drums in percussive mode.
inline constexpr unsigned kViewVoices = 11;
inline constexpr unsigned kMelodicViewVoices = 9;
inline constexpr unsigned kFirstDrumVoice = 6;
inline constexpr unsigned kLevelBarWidth = 32;

struct VoiceView {
    bool keyed = false;
    std::string note;    // "C#4" while keyed, else empty
    unsigned level = 0;  // filled cells of the level bar, 0..kLevelBarWidth
};

// The voices as the chip holds them now: pitch from the frequency registers, level from the
// envelope of the operator heard (48 dB across the bar). Voices 9 and 10 only in percussive mode.
std::array<VoiceView, kViewVoices> read_voices(const opl::Ym3812& chip);
// The drum a percussive voice plays ("bass drum" for voice 6 ... "hi-hat" for 10).
const char* drum_name(unsigned voice);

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
    bool percussive = false;          // rhythm mode: voices 6-10 are drums
    std::array<VoiceView, kViewVoices> voices{};
    std::string sound;                // the sound's state: the device, or why there is none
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
