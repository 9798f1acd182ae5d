// What the builder settles before it writes a note: the output's division (chosen so that the
// driver's tick factor is precise for every tempo of the input), how input times and tempos are
// written at it, and the one pitch-bend range that serves every voice.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "midi/builder_input.h"
#include "midi/smf.h"

namespace midi::builder {

struct TimePlan {
    uint16_t division_in = 96, division = 96;
    bool tempo_at_zero = false;  // the input sets its tempo at 0; otherwise the default is written there
    // An input time at the output division.
    uint32_t scale(uint32_t t) const;
    // The tempo event that plays an input tempo at the output division.
    SmfEvent tempo_event(uint32_t t, uint32_t tempo) const;
};

TimePlan plan_time(const MergedInput& in);

// The largest range that the input's bending channels use (the bends of channels with a smaller
// range are scaled down to it), within the driver's 1 to 12 semitones; the drum channel's bends
// do not count in percussive mode. Adds a warning when the range is limited or several are used.
int plan_bend_range(const MergedInput& in, bool percussive, std::vector<std::string>& warnings);

}  // namespace midi::builder
