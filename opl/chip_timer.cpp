#include "opl/chip_timer.h"

namespace opl {

void ChipTimer::catch_up(pc::PitTime t) {
    if (change_pending_ && t >= pending_at_) {
        count_edges(pending_at_);
        apply_running(pending_running_, pending_at_);
        change_pending_ = false;
    }
    count_edges(t);
}

void ChipTimer::count_edges(pc::PitTime t) {
    if (t <= last_) return;
    if (running_ && t >= next_edge_) {
        std::uint64_t steps = t / step_ - last_ / step_;
        const std::uint64_t to_overflow = 256u - counter_;
        if (steps >= to_overflow) {
            if (!masked_) flag_ = true;
            steps -= to_overflow;
            const std::uint64_t period = 256u - preset_;
            counter_ = static_cast<std::uint8_t>(preset_ + steps % period);
        } else {
            counter_ = static_cast<std::uint8_t>(counter_ + steps);
        }
        next_edge_ = (t / step_ + 1) * step_;
    }
    last_ = t;
}

void ChipTimer::set_running(bool running, pc::PitTime at) {
    change_pending_ = true;
    pending_running_ = running;
    pending_at_ = at < last_ ? last_ : at;
    catch_up(last_);  // a change due already (at <= last_) takes effect now
}

void ChipTimer::apply_running(bool running, pc::PitTime t) {
    if (running && !running_) counter_ = preset_;
    running_ = running;
    last_ = t;
    next_edge_ = (t / step_ + 1) * step_;
}

void ChipTimer::reset() {
    preset_ = counter_ = 0;
    running_ = masked_ = flag_ = change_pending_ = false;
}

}  // namespace opl
