// How every command numbers the driver's voices, in the words of the help of the commands that
// show voices (info, build, plot, play), and so of the man page.
#pragma once

namespace tuneblk {

inline constexpr const char* kVoiceNumbering =
    "Voices are numbered as the driver numbers them, from 0: 0-8 in melodic mode; in percussive mode\n"
    "0-5 melodic and 6-10 the drums (6 bass drum, 7 snare, 8 tom-tom, 9 cymbal, 10 hi-hat). That is\n"
    "eleven voices on the chip's nine channels: the bass drum takes channel 6, and channels 7 and 8\n"
    "each sound two drums, one per operator (snare and hi-hat, cymbal and tom-tom).";

}  // namespace tuneblk
