// The piano roll's lanes: every bar, bent notes' included, inside its lane, at the height the
// lane's label gives its pitch.
#include "tools/tuneblk/piano_roll_lanes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tuneblk;

constexpr double kLaneTop = 100;
constexpr double kLaneHeight = 56;

// The pitch a reader takes from a bar's centre, the lane's label (low-high) read as a linear
// scale of rows, one a semitone, top row high and bottom row low.
double pitch_read_from(const LaneRange& r, const NoteBar& bar) {
    const double rows = r.high - r.low + 1;
    const double row = (kLaneHeight - 8) / rows;
    const double centre = bar.top + bar.height / 2;
    return r.high + 0.5 - (centre - kLaneTop - 4) / row;
}

struct LaneCase {
    std::string name;
    std::vector<double> pitches;  // one voice's notes, each part of a bend a note of its own
};

TEST(PianoRollLanes, BentNotesLieInsideTheirLaneAtTheHeightItsLabelGives) {
    const std::vector<LaneCase> cases = {
        {"a bend up a whole step and back", {60, 60.37, 61.02, 62, 61.5, 60}},
        {"a bend's fractional extremes set the range", {61.97, 70, 86.2}},
        {"a fall of an octave", {79, 75.5, 71.25, 67.01}},
        {"one note", {45}},
        {"a bend within a semitone", {64.4, 64.6}},
        {"a range too wide for a row each", {12.3, 24, 60, 100, 127.9}},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        player::PlayedTune tune;
        for (double p : c.pitches) tune.notes.push_back(player::PlayedNote{3, p, 0, 1, 1});
        const LaneRange r = lane_ranges(tune)[3];
        ASSERT_TRUE(r.used);
        EXPECT_GE(r.high - r.low, 12);
        for (double p : c.pitches) {
            EXPECT_LE(r.low, p);
            EXPECT_GE(r.high, p);
            const NoteBar bar = note_bar(r, p, kLaneTop, kLaneHeight);
            EXPECT_GE(bar.top, kLaneTop) << p;
            EXPECT_LE(bar.top + bar.height, kLaneTop + kLaneHeight) << p;
            EXPECT_NEAR(pitch_read_from(r, bar), p, 1e-9) << p;
        }
        // Higher notes are drawn higher.
        const NoteBar lowest = note_bar(r, r.low, kLaneTop, kLaneHeight);
        const NoteBar highest = note_bar(r, r.high, kLaneTop, kLaneHeight);
        EXPECT_LT(highest.top, lowest.top);
    }
}

TEST(PianoRollLanes, EachVoiceHasItsOwnRangeAndUnusedLanesNone) {
    player::PlayedTune tune;
    tune.notes.push_back(player::PlayedNote{0, 40, 0, 1, 1});
    tune.notes.push_back(player::PlayedNote{0, 80.5, 1, 2, 1});
    tune.notes.push_back(player::PlayedNote{2, 72, 0, 1, 1});
    const auto r = lane_ranges(tune);
    EXPECT_EQ(r[0].low, 40);
    EXPECT_EQ(r[0].high, 81);
    EXPECT_EQ(r[2].high - r[2].low, 12);
    EXPECT_LE(r[2].low, 72);
    EXPECT_GE(r[2].high, 72);
    EXPECT_FALSE(r[1].used);
}

}  // namespace
