// The builder's view of the input: every track's events in one list in time order, arranged
// within each driver tick so that a voice freed in a tick is free for a new note of the same
// tick; the input's tempo map, which gives each MIDI tick its time; and, seeing the whole input
// ahead, when the key and the sustain pedal let each note go.
#pragma once
#include <cstdint>
#include <vector>

#include "midi/smf.h"

namespace midi::builder {

inline constexpr int kDrumChannel = 9;  // channel 10, General MIDI's drums

struct MergedEvent {
    uint32_t time;
    const SmfEvent* ev;
};

struct TempoSegment {
    uint32_t tick;
    double us;
    uint32_t tempo;
};

struct MergedInput {
    std::vector<MergedEvent> events;       // point into the input, which must outlive this
    std::vector<TempoSegment> tempo_map;
    uint16_t division = 96;
    uint32_t end_time = 0;                 // the input's length in ticks
    // The input's time of a tick in microseconds, from its tempo map.
    double us_at(uint32_t tick) const;
};

bool is_note_off(const SmfEvent& e);

MergedInput merge_input(const SmfFile& in);

// For every merged event that is a note-on, the input time at which its key and the sustain
// pedal let it go. A repeat of the key on its channel ends it too (it takes the same voice); a
// note never let go goes on for ever (infinity, as is every other event's).
std::vector<double> note_ends_us(const MergedInput& in);

}  // namespace midi::builder
