// The walk: one pass over the input's events in time order that gives every note a voice of its
// own (the driver plays one note per channel, and channel n is voice n), folds the channel's
// controllers into what the driver does understand (note-on velocity, pressure as volume, pitch
// bend), and loads a voice's timbre whenever the sound it must make changes. It writes each
// event on the driver tick nearest its input time; the track layout gives them MIDI times.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "midi/builder.h"
#include "midi/builder_input.h"
#include "midi/builder_sounds.h"
#include "midi/builder_time_plan.h"
#include "midi/builder_voices.h"
#include "midi/smf.h"

namespace midi::builder {

// What the plans settled before the walk; the references must outlive it.
struct WalkPlan {
    const MergedInput& input;
    const SoundPlan& sounds;
    const TimePlan& time;
    const std::vector<double>& note_ends_us;  // note_ends_us(input)
    int range;                                // the pitch-bend range of every voice
    bool percussive;
    int melodic_voices;
    CutChoice cut;
    const std::set<int>& dropped_channels;
    const SmfEvent* name;                     // the sequence name, written first in the conductor track
    std::optional<uint32_t> stop_at;
    uint32_t late_ticks;
};

// The tune's events with their times in driver ticks, for the track layout.
struct WrittenTune {
    std::vector<SmfEvent> conductor;
    std::array<std::vector<SmfEvent>, kVoices> voices;
    std::array<std::vector<double>, kVoices> note_on_us;  // per voice: input time of each note-on written
    std::vector<std::pair<int64_t, uint32_t>> musical;    // driver tick, the input's MIDI time there at the output division
    uint32_t end_k = 0;                                   // the tick of the tune's end
};

// Counts in report what the walk plays, cuts and drops.
WrittenTune walk_events(const WalkPlan& plan, BuildReport& report);

}  // namespace midi::builder
