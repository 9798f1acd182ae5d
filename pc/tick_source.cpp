#include "pc/tick_source.h"

#include "pc/stop_request.h"

namespace pc {

TickSource::TickSource(Clock& clock, Pit& pit, Pic& pic, InterruptVectors& vectors, InterruptFlag& flag,
                       ClockPacer& pacer)
    : clock_(clock), pit_(pit), pic_(pic), vectors_(vectors), flag_(flag), pacer_(pacer) {
    flag_.set_release_hook([](void* self) { static_cast<TickSource*>(self)->poll(); }, this);
}

TickSource::~TickSource() { flag_.set_release_hook(nullptr, nullptr); }

void TickSource::poll() {
    pacer_.catch_up(clock_);
    deliver_due();
}

void TickSource::deliver_due() {
    // The handler's own IRET releases the flag and lands here again; the loop below already
    // goes on with whatever is due, so the nested call has nothing to do.
    if (delivering_) return;
    delivering_ = true;
    for (;;) {
        if (!pic_.requested(0) && pit_.next_edge() <= clock_.now()) {
            pic_.request(0);
            pit_.take_edge();
        }
        const std::optional<int> irq = pic_.pending();
        if (!irq) break;
        // A tick handler that outlasts the tick period keeps ticks due for ever; a pending
        // signal must still get through to the program's exit path.
        if (stop_request::pending() != 0) break;
        // IF clear for this thread, or held by another: the request waits for the release.
        if (!flag_.enabled() || !flag_.try_disable()) break;
        const std::uint8_t vector = pic_.acknowledge();
        if (*irq == 0) ++delivered_;
        if (!vectors_.call(vector)) ++unbound_;
        flag_.enable();  // IRET
    }
    delivering_ = false;
}

PitTime TickSource::next_event() const {
    if (!flag_.enabled()) return Pit::kNever;
    if (pic_.pending()) return clock_.now();  // only another thread's hold stands in the way
    if (pic_.requested(0) || !pic_.could_deliver(0)) return Pit::kNever;
    return pit_.next_edge();
}

Wake TickSource::wait(int key_fd) {
    const std::uint64_t start = delivered_;
    poll();
    if (delivered_ != start) return Wake::kTick;
    for (;;) {
        const PitTime t = next_event();
        if (t == Pit::kNever && key_fd < 0) return Wake::kNever;
        const Wake woke = pacer_.wait_until(clock_, t, key_fd);
        deliver_due();
        if (woke == Wake::kKey || woke == Wake::kSignal || woke == Wake::kNever) return woke;
        if (delivered_ != start) return Wake::kTick;
    }
}

}  // namespace pc
