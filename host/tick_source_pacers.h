// The two ways the clock moves while the program waits.
#pragma once
#include <cstdint>

#include "pc/tick_source.h"

namespace host {

// Headless: the clock jumps straight to the next tick, as fast as the computer can. A key
// source that is already readable wins; nothing is ever waited for on the host.
class VirtualPacer final : public pc::ClockPacer {
public:
    void catch_up(pc::Clock&) override {}
    pc::Wake wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) override;
};

// Real time: PIT time follows the host's monotonic clock from the moment of construction
// (clock.now() then is host time now). Every deadline is computed from that one anchor, so
// ticks never drift however late the host wakes; waits block in ppoll on the key source with
// the deadline as timeout, so an idle wait costs no CPU.
class HostClockPacer final : public pc::ClockPacer {
public:
    explicit HostClockPacer(const pc::Clock& clock);
    void catch_up(pc::Clock& clock) override;
    pc::Wake wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) override;

    // PIT time that the host's clock says it is now.
    pc::PitTime host_now() const;

private:
    std::int64_t anchor_ns_;
    pc::PitTime anchor_pit_;
    unsigned resumes_;
};

}  // namespace host
