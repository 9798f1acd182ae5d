// The two ways the clock moves while the program waits.
#pragma once
#include <cstdint>

#include "pc/tick_source.h"

namespace pc {

// Headless: the clock jumps straight to the next tick, as fast as the computer can. A key
// source that is already readable wins; nothing is ever waited for on the host.
class VirtualPacer final : public ClockPacer {
public:
    void catch_up(Clock&) override {}
    Wake wait_until(Clock& clock, PitTime t, int key_fd) override;
};

// Real time: PIT time follows the host's monotonic clock from the moment of construction
// (clock.now() then is host time now). Every deadline is computed from that one anchor, so
// ticks never drift however late the host wakes; waits block in ppoll on the key source with
// the deadline as timeout, so an idle wait costs no CPU.
class HostClockPacer final : public ClockPacer {
public:
    explicit HostClockPacer(const Clock& clock);
    void catch_up(Clock& clock) override;
    Wake wait_until(Clock& clock, PitTime t, int key_fd) override;

    // PIT time that the host's clock says it is now.
    PitTime host_now() const;

private:
    std::int64_t anchor_ns_;
    PitTime anchor_pit_;
};

}  // namespace pc
