// Virtual time of the host PC, counted in periods of the PIT input clock (1,193,182 Hz).
// Everything that keeps time (bus accesses, the PIT, the chip's timers and its sample clock)
// reads this one counter, so nothing can drift against anything else.
#pragma once
#include <cstdint>

namespace pc {

using PitTime = std::uint64_t;

inline constexpr std::uint32_t kPitHz = 1'193'182;
// The chip's master clock is three times the PIT clock (both come from the 14.318 MHz crystal);
// one output sample every 72 master clocks is one sample every 24 PIT periods.
inline constexpr std::uint32_t kPitPeriodsPerChipSample = 24;
// One ISA I/O cycle, about a microsecond: the cost of every port access.
inline constexpr std::uint32_t kPitPeriodsPerBusAccess = 1;
// The driver's tick divisor.
inline constexpr std::uint32_t kPitPeriodsPerDriverTick = 23'864;

class Clock {
public:
    PitTime now() const { return now_; }
    void advance(PitTime periods) { now_ += periods; }
    // Moves time forward to t; never backwards.
    void advance_to(PitTime t) {
        if (t > now_) now_ = t;
    }

private:
    PitTime now_ = 0;
};

}  // namespace pc
