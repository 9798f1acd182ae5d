// The sound plan: what every note-on of the input will play, worked out over the whole input
// before a note is written. Each note gets its instrument (a drum note the bank lacks takes the
// nearest drum of its family) and the sounds it needs as indexes of the tune's sounds, so that
// the voice allocation can see when a sound is needed next. Drums that share a percussive voice
// and sound alike share one sound; as ways to fit a tune, melodic sounds that sound alike play
// as one, and under the voice budget each stretch gets no more sounds than voices and each sound
// voices of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "midi/bank.h"
#include "midi/builder.h"
#include "midi/builder_input.h"

namespace midi::builder {

struct NotePlan {
    const Instrument* ins = nullptr;       // what the note plays (nothing: dropped)
    const Instrument* sounding = nullptr;  // whose sound it makes (a merged drum's differs)
    int drum = -1;                         // the drum of the bank, for the drum channel
    int stretch_drum = -1;                 // the drum whose sound it makes in its stretch, if one is chosen
    int sound = -1, second = -1;           // indexes of sounds
};

struct SoundPlan {
    std::vector<NotePlan> notes;             // per merged event
    std::vector<Timbre> sounds;
    std::map<Timbre, int> sound_ids;
    std::vector<std::vector<size_t>> uses;   // per sound: the merged events that need it
    uint32_t stretch_ticks = 1;              // BuildOptions::kStretchBeats in input ticks
    // The voice budget: the stretches under it; per stretch, how many melodic voices each sound
    // has, and the stretch of each merged event.
    std::vector<bool> budget;
    std::vector<std::map<int, int>> budgets;  // per stretch: sound -> voices
    std::vector<size_t> stretch_of;           // per merged event

    // The merged event after `after` at which a sound is needed next (none: the largest size_t).
    size_t next_use(int sound, size_t after) const;
    bool budgeted(size_t stretch) const { return stretch < budget.size() && budget[stretch]; }
    // Whether the merged event `index` is in a stretch under the voice budget.
    bool in_budget(size_t index) const { return !budget.empty() && budgeted(stretch_of[index]); }
};

// melodic_voices: the voices that melodic notes share (the cap of the voice budget). Counts the
// merged sounds and drums in the report.
SoundPlan plan_sounds(const MergedInput& in, const Bank& bank, const BuildOptions& options, bool percussive,
                      int melodic_voices, const std::set<int>& dropped_channels, BuildReport& report);

}  // namespace midi::builder
