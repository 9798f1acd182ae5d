// The builder writes every event on the driver tick nearest its time in the input, and then
// gives the events the MIDI times that make the driver dispatch them on exactly those ticks: the
// gaps are worked out with the driver's own clock, so that no rounding adds up over a tune.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "midi/smf.h"

namespace midi::builder {

// The tempo to write for an input tempo: the one whose tick factor at division comes nearest to
// the true length of the input's MIDI tick (the driver counts 1194 timer clocks a millisecond
// where the timer makes 1193.182), the input's own tempo when that is it, else the nearest.
uint32_t driver_tempo(uint32_t tempo, uint16_t division);

// tracks: event times and ends in driver ticks, tempo events in the tempos to write. musical: for
// the ticks where the input has events, in order, the MIDI time at division that the input gives
// the first of them. Among the times that land on a tick, the builder takes those nearest the
// input's beat, those that keep the input's gaps, or those that keep the gaps of the ticks,
// whichever leaves the tracks the fewest different delta times (the fewer, the fewer byte pairs
// a packed tune needs). Rewrites the times as MIDI times at division; where a gap is too long
// for one delay, track 0 gets empty text events to split it.
void place_on_driver_ticks(std::vector<SmfTrack>& tracks, const std::vector<std::pair<int64_t, uint32_t>>& musical,
                           uint16_t division);

}  // namespace midi::builder
