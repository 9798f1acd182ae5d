// The voice allocation: which voice a new melodic note takes. A voice already playing the note
// is struck again; else a free voice is taken by the sound it holds (the same one, else the one
// needed again latest), since every timbre event costs as much room as a dozen notes; else a
// second voice of a double-voice note gives way, else a note held by the pedal alone, else the
// note the cut choice names. A voice keyed on in the tick in hand is never taken, since its note
// would not be heard, save a second voice, whose note-on is taken back. Under the voice budget, a
// note takes only the voices its sound has in the stretch.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "midi/builder.h"
#include "midi/builder_sounds.h"

namespace midi::builder {

inline constexpr int kVoices = 11;

struct Voice {
    int owner = -1;        // input channel
    int in_note = -1;      // input note it plays
    bool keyed = false;    // key held (by the finger or the pedal)
    bool pedal = false;    // key released, held by the sustain pedal
    int stale_offs = 0;    // offs still to come for the notes of its key it replaced (first on, first off)
    uint64_t started = 0, released = 0;
    uint32_t started_k = std::numeric_limits<uint32_t>::max();  // the driver tick of its key-on
    // When the voice went into its release (microseconds of input time): at its key-off, or
    // for a patch that does not sustain, once its envelopes run on at the release rate anyway.
    double free_at = 0;
    double started_us = 0;
    double held_until_us = 0;  // when the input lets the note go (key and pedal)
    int sound = -1;        // the timbre last loaded (an index of the tune's sounds); -1 before the first
    int second_of = -1;    // the voice whose note this one doubles (a double-voice instrument's second)
    int detune = 0;        // added to the channel's bend: the second voice's fine tune
    int bend = -1;         // bend last sent; -1 unknown
    int velocity = 0;
    int volume = 0;        // volume last sent
    bool used = false;
};

// The event in hand: its driver tick, its input time and its index among the merged events.
struct Moment {
    uint32_t tick = 0;
    double us = 0;
    size_t index = 0;
};

struct VoiceAllocator {
    std::array<Voice, kVoices> voice{};
    int melodic_voices = 9;            // voices 0 to melodic_voices - 1 play the melodic notes
    CutChoice cut = CutChoice::oldest;
    const SoundPlan* plan = nullptr;   // when each sound is needed next, and the voice budget
    // The voice budget: per voice, the sound it serves in the stretch in hand.
    std::array<int, kVoices> serves{};
    size_t stretch = std::numeric_limits<size_t>::max();

    // A free voice (released, or held but no longer sustaining) for a note of the given sound:
    // one that holds it (the one longest in its release), else the one whose sound is needed
    // again latest, of those the one longest in its release. -1 when none is free.
    int free_voice(int sound, const Moment& now, int except = -1) const;

    struct Pick {
        int voice;              // -1: the new note is cut
        bool withdraw = false;  // the voice is a second voice keyed on in this tick: take its note-on back
    };
    // A voice for a new note of channel c; counts the cuts, the pedal notes shortened and the
    // second voices given up in report.
    Pick pick_voice(int c, int note, int sound, const Moment& now, BuildReport& report);

private:
    void enter_stretch(size_t k);
    static constexpr int kNoVoiceThisTick = -2;
    int budget_voice(int c, int note, int sound, const Moment& now, BuildReport& report);
};

}  // namespace midi::builder
