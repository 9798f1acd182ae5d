// Where the piano roll draws a note: each lane spans whole semitones, from the lowest to the
// highest pitch its voice sounds (bends included, an octave at least), one row a semitone, and a
// note's bar is centred on its pitch. The lane's label names that range, so every bar, bent or
// not, lies inside its lane at the height the label gives it.
#pragma once
#include <array>

#include "player/chip_notes.h"

namespace tuneblk {

struct LaneRange {
    int low = 54;  // MIDI note numbers of the lowest and highest rows
    int high = 66;
    bool used = false;  // the voice sounds a note
};

std::array<LaneRange, player::kFmVoices> lane_ranges(const player::PlayedTune& tune);

struct NoteBar {
    double top;
    double height;
};

// The bar of a note at pitch (clamped to the range) in a lane from lane_top down lane_height.
NoteBar note_bar(const LaneRange& range, double pitch, double lane_top, double lane_height);

}  // namespace tuneblk
