#include "host/tick_source_pacers.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "base/monotonic_clock.h"
#include "host/signals.h"

namespace pc {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

Wake VirtualPacer::wait_until(Clock& clock, PitTime t, int key_fd) {
    if (host_signals::pending() != 0) return Wake::kSignal;
    if (key_fd >= 0 && readable_now(key_fd)) return Wake::kKey;
    if (t == Pit::kNever) return Wake::kNever;
    clock.advance_to(t);
    return Wake::kTick;
}

HostClockPacer::HostClockPacer(const Clock& clock)
    : anchor_ns_(base::monotonic_ns()), anchor_pit_(clock.now()), resumes_(host_signals::resumes()) {}

PitTime HostClockPacer::host_now() const {
    const std::int64_t ns = base::monotonic_ns() - anchor_ns_;
    if (ns <= 0) return anchor_pit_;
    return anchor_pit_ + static_cast<PitTime>(static_cast<unsigned __int128>(ns) * kPitHz / kNsPerSecond);
}

void HostClockPacer::catch_up(Clock& clock) {
    // After a stop (Ctrl-Z), the PC goes on from where it was: the pause is not time that passed.
    if (const unsigned resumes = host_signals::resumes(); resumes != resumes_) {
        resumes_ = resumes;
        anchor_ns_ = base::monotonic_ns();
        anchor_pit_ = clock.now();
    }
    clock.advance_to(host_now());
}

Wake HostClockPacer::wait_until(Clock& clock, PitTime t, int key_fd) {
    for (;;) {
        catch_up(clock);
        if (host_signals::pending() != 0) return Wake::kSignal;
        if (t != Pit::kNever && clock.now() >= t) return Wake::kTick;
        if (t == Pit::kNever && key_fd < 0) return Wake::kNever;

        timespec timeout{};
        timespec* timeout_ptr = nullptr;
        if (t != Pit::kNever) {
            // The host instant at which PIT time t begins, rounded up so that we never wake early.
            const auto pit = static_cast<unsigned __int128>(t - anchor_pit_);
            const auto deadline =
                anchor_ns_ + static_cast<std::int64_t>((pit * kNsPerSecond + kPitHz - 1) / kPitHz);
            const std::int64_t left = deadline - base::monotonic_ns();
            if (left <= 0) continue;
            timeout.tv_sec = static_cast<time_t>(left / kNsPerSecond);
            timeout.tv_nsec = static_cast<long>(left % kNsPerSecond);
            timeout_ptr = &timeout;
        }
        // The signal pipe beside the keys: a signal that came after the look above ends the wait.
        pollfd p[2] = {{host_signals::wake_fd(), POLLIN, 0}, {key_fd, POLLIN, 0}};
        const int n = ::ppoll(p, key_fd >= 0 ? 2 : 1, timeout_ptr, nullptr);
        if (n > 0 && key_fd >= 0 && p[1].revents != 0 && host_signals::pending() == 0) {
            catch_up(clock);
            return Wake::kKey;
        }
        // A signal, a timeout or an interruption (a continue after a stop): the loop looks again.
    }
}

}  // namespace pc
