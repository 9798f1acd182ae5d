/*
 * Merges a tune's tracks into one time-ordered list and walks it with a single clock to find each
 * event's driver tick. Every gap between distinct times goes through DriverClock, which relies on
 * countdown_of. Tempo events change the factor for later gaps, so order matters.
 */
#include "midi/builder_clock.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "midi/builder.h"

namespace midi::builder {

int64_t driver_tick_at_us(double us) { return std::llround(us * 1e-6 / kDriverTickSeconds); }

uint32_t countdown_of(uint32_t delay, uint32_t tick_factor) {
    // Masking keeps the product within 32 bits; a gap of 65536 wraps to 0.
    uint32_t p = (delay & 0xFFFF) * (tick_factor & 0xFFFF);
    uint32_t whole = p / kPitClocksPerDriverTick;
    if (whole == 0) return 0x10000;
    // Delay 10 at factor 5000: 50000 clocks give 2 whole ticks, remainder 2272, fraction 6239.
    uint32_t frac = (p % kPitClocksPerDriverTick) * 65536u / kPitClocksPerDriverTick;
    return whole << 16 | frac;
}

Dispatch dispatch_ticks(const SmfFile& tune) {
    Dispatch out;
    struct At {
        uint32_t time;
        size_t track, index;
    };
    std::vector<At> order;
    out.ticks.resize(tune.tracks.size());
    for (size_t t = 0; t < tune.tracks.size(); ++t) {
        const auto& events = tune.tracks[t].events;
        out.ticks[t].resize(events.size() + 1);
        for (size_t i = 0; i < events.size(); ++i) order.push_back({events[i].time, t, i});
        // Pushed after the track's events, so the stable sort keeps it last on equal times.
        order.push_back({tune.tracks[t].end_time, t, events.size()});  // its end-of-track event
    }
    // The driver takes the earliest event, the lower track on a tie, a track's own in file order.
    std::stable_sort(order.begin(), order.end(),
                     [](const At& a, const At& b) { return std::tie(a.time, a.track) < std::tie(b.time, b.track); });
    uint32_t factor = tick_factor(kStartTempo, tune.division);
    DriverClock clock;
    int64_t tick = 0;
    uint32_t last = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const At& a = order[k];
        // Simultaneous events share a tick; advancing by 0 would add one.
        if (a.time != last) {
            tick += clock.advance(a.time - last, factor);
            last = a.time;
        }
        out.ticks[a.track][a.index] = tick;
        out.end = tick;
        const auto& events = tune.tracks[a.track].events;
        if (a.index == events.size()) continue;
        const SmfEvent& e = events[a.index];
        if (e.is_tempo()) factor = tick_factor(e.tempo(), tune.division);
    }
    return out;
}

}  // namespace midi::builder
