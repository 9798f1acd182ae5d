// The driver's time grid: events are dispatched on driver ticks, and a gap shorter than one tick
// is lengthened to a whole tick with its fraction lost. Times put on the grid keep the tune's
// pace however dense its events are.
#pragma once
#include <cstdint>
#include <vector>

#include "midi/smf.h"

namespace formats::builder {

class DriverGrid {
public:
    // tempo_events: the tune's tempo events in time order (the first at time 0).
    DriverGrid(const std::vector<SmfEvent>& tempo_events, uint16_t division);

    // The grid point (driver tick) nearest to MIDI time t, and the MIDI time of grid point g.
    int64_t nearest(uint32_t t) const;
    uint32_t time_of(int64_t g) const;
    uint32_t snap(uint32_t t) const { return time_of(nearest(t)); }

private:
    struct Segment {
        uint32_t tick;   // where the tempo starts
        double clocks;   // timer clocks from the start of the tune to there
        uint32_t factor; // timer clocks per MIDI tick
    };
    std::vector<Segment> segments_;
};

// Puts every event of the tracks on the grid; a note whose end would land on its own start is
// given one tick, when the voice has room for it.
void snap_to_grid(std::vector<SmfTrack>& tracks, const DriverGrid& grid);

}  // namespace formats::builder
