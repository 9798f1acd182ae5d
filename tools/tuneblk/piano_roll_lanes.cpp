/*
 * Works out the pitch range of each lane and places a note's bar within it. lane_ranges gathers
 * the lowest and highest pitch per voice in one pass and widens narrow ranges in a second.
 * note_bar takes one such range and turns a pitch into a position, with higher pitches nearer the
 * lane's top.
 */
#include "tools/tuneblk/piano_roll_lanes.h"

#include <algorithm>
#include <cmath>

namespace tuneblk {
namespace {

constexpr int kLeastSpan = 12;   // semitones: a lane spans an octave at least
constexpr double kMargin = 4;    // between a lane's edge and its outer rows
constexpr double kMostBar = 6;   // a bar's height, at most...
constexpr double kLeastBar = 2;  // ...and at least, whatever the rows

}  // namespace

std::array<LaneRange, player::kFmVoices> lane_ranges(const player::PlayedTune& tune) {
    std::array<LaneRange, player::kFmVoices> lanes{};
    for (const auto& n : tune.notes) {
        // Converting an infinite or NaN pitch to int would be undefined.
        if (n.voice >= player::kFmVoices || !std::isfinite(n.pitch)) continue;
        LaneRange& lane = lanes[n.voice];
        const int low = static_cast<int>(std::floor(n.pitch));
        const int high = static_cast<int>(std::ceil(n.pitch));
        lane.low = lane.used ? std::min(lane.low, low) : low;
        lane.high = lane.used ? std::max(lane.high, high) : high;
        lane.used = true;
    }
    for (LaneRange& lane : lanes) {
        // Notes from 60 to 64 are 8 short, so the lane becomes 56 to 68. Unused lanes already span
        // 12 by default.
        const int short_by = kLeastSpan - (lane.high - lane.low);
        if (short_by <= 0) continue;
        lane.low -= short_by / 2;
        lane.high = lane.low + kLeastSpan;
    }
    return lanes;
}

NoteBar note_bar(const LaneRange& range, double pitch, double lane_top, double lane_height) {
    // For 60 to 72 in a lane 56 high there are 13 rows of 48 / 13 = 3.69 each; pitch 72 is centred
    // half a row below the top margin.
    const double rows = range.high - range.low + 1;
    const double row = (lane_height - 2 * kMargin) / rows;
    const double height = std::clamp(row, kLeastBar, kMostBar);
    const double p = std::clamp(pitch, static_cast<double>(range.low), static_cast<double>(range.high));
    const double centre = lane_top + kMargin + (range.high - p + 0.5) * row;
    return NoteBar{centre - height / 2, height};
}

}  // namespace tuneblk
