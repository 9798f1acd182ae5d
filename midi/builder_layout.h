// The tune's tracks as written: the conductor track (name, modes, tempos) and a track per voice,
// their times placed on the driver ticks they were written for, and neighbouring tracks merged
// where that saves bytes. Then, over the image as written, how far from its time in the input
// the driver dispatches each note-on.
#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "midi/smf.h"

namespace midi::builder {

// conductor and voices: events in driver ticks (a voice's track holds channel n for voice n;
// empty voices get no track), end_k the tick of the tune's end. fewest_tracks merges neighbouring
// tracks where that saves bytes; off, one track per voice. musical as place_on_driver_ticks takes it.
SmfFile lay_out_tracks(std::vector<SmfEvent> conductor, std::span<std::vector<SmfEvent>> voices,
                       const std::vector<std::pair<int64_t, uint32_t>>& musical, uint16_t division, uint32_t end_k,
                       bool fewest_tracks);

// Tracks merged into groups of neighbours so that the file has the fewest bytes, each group's
// events in time order (the earlier track's first at a tie); end_time is where every track ends.
std::vector<std::vector<SmfEvent>> fewest_bytes(const std::vector<SmfTrack>& tracks, uint32_t end_time);

struct TimingError {
    double max_ms = 0, mean_ms = 0;
};

// note_on_us: per voice, the input time of each of its note-ons in the order they were written.
TimingError timing_error(const SmfFile& tune, std::span<const std::vector<double>> note_on_us);

}  // namespace midi::builder
