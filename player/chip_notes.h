// Turns the chip's register writes back into what a listener hears: notes per FM voice (key-on
// to key-off, at the pitch the frequency registers give, with the carrier's level) and drum
// hits in percussive mode. This shows the tune as it actually played, after the driver's
// voice allocation, tempo arithmetic and any quirks of the data.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace player {

inline constexpr unsigned kFmVoices = 11;  // 9 melodic; in percussive mode 6..10 are drums

struct PlayedNote {
    unsigned voice;
    double pitch;  // MIDI note number (69 = A 440 Hz), fractional under pitch bend
    double start;  // seconds
    double end;
    double level;  // 0 (carrier silent) to 1 (full output)
};

struct DrumHit {
    unsigned voice;  // 6 bass drum, 7 snare, 8 tom-tom, 9 top cymbal, 10 hi-hat
    double time;
    double level;
};

struct PlayedTune {
    std::vector<PlayedNote> notes;
    std::vector<DrumHit> hits;
    bool percussive = false;  // the rhythm bit was set at some point
    double end = 0;           // seconds
};

class ChipNoteDecoder {
public:
    ChipNoteDecoder() {
        regs_.fill(0);
        pending_.fill(-1);
    }
    void write(std::uint8_t reg, std::uint8_t value, pc::PitTime t);
    // Closes notes still sounding at time end, which becomes the tune's end.
    void finish(pc::PitTime end);
    const PlayedTune& tune() const { return tune_; }

private:
    struct Sounding {
        bool on = false;
        double pitch = 0;
        double start = 0;
        double level = 0;
    };
    double pitch_of(unsigned channel) const;
    double level_of_operator(unsigned op_offset) const;
    void close(unsigned channel, double t);
    void open(unsigned channel, double t);
    void retune(unsigned channel, double t);
    // Applies the low-half frequency writes that no high-half write followed within the window.
    void settle_pending(double t);

    // A0-A8 then B0-B8 for one frequency come well within a millisecond of each other.
    static constexpr double kHalfWriteWindow = 0.001;

    std::array<std::uint8_t, 256> regs_;
    std::array<Sounding, 9> sounding_{};
    std::array<double, 9> pending_{};  // time of a low-half write not yet settled, or -1
    PlayedTune tune_;
};

}  // namespace player
