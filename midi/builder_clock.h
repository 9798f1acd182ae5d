// The driver's playback clock, worked out ahead of time: how many driver ticks a gap of MIDI
// ticks takes with a tick factor (the 16.16 countdown carries its fraction, a gap shorter than
// one tick waits exactly one and loses its fraction), and, over a whole tune image, the driver
// tick on which each event is dispatched.
#pragma once
#include <cstdint>
#include <vector>

#include "midi/smf.h"

namespace midi::builder {

inline constexpr uint32_t kPitClocksPerDriverTick = 23864;
inline constexpr double kPitHz = 1193182.0;
inline constexpr double kDriverTickSeconds = kPitClocksPerDriverTick / kPitHz;
inline constexpr uint32_t kStartTempo = 416667;  // before a tune's first tempo event

// The driver tick nearest to a time in microseconds from the tune's start.
int64_t driver_tick_at_us(double us);

// A gap of delay MIDI ticks (16 bits) as the driver converts it: a 16.16 count of driver ticks.
uint32_t countdown_of(uint32_t delay, uint32_t tick_factor);

// The countdown between two dispatches: the fraction carried from the ones before.
struct DriverClock {
    uint32_t frac = 0;  // in 1/65536 of a driver tick
    // Driver ticks until the event delay MIDI ticks on; carries the new fraction.
    uint32_t advance(uint32_t delay, uint32_t tick_factor) {
        uint32_t c = frac + countdown_of(delay, tick_factor);
        frac = c & 0xFFFF;
        return c >> 16;
    }
};

// The driver tick (from the first dispatch at 0) of every event of every track of a tune as the
// driver plays it: per track, its events and then its end.
struct Dispatch {
    std::vector<std::vector<int64_t>> ticks;  // [track][event], [track][events.size()] the end
    int64_t end = 0;                          // when the last track ends
};
Dispatch dispatch_ticks(const SmfFile& tune);

}  // namespace midi::builder
