#include "host/tick_source_pacers.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "base/monotonic_clock.h"
#include "host/signals.h"

namespace host {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

pc::Wake VirtualPacer::wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) {
    if (host_signals::pending() != 0) return pc::Wake::kSignal;
    if (key_fd >= 0 && readable_now(key_fd)) return pc::Wake::kKey;
    if (t == pc::Pit::kNever) return pc::Wake::kNever;
    clock.advance_to(t);
    return pc::Wake::kTick;
}

HostClockPacer::HostClockPacer(const pc::Clock& clock)
    : anchor_ns_(base::monotonic_ns()), anchor_pit_(clock.now()), resumes_(host_signals::resumes()) {}

pc::PitTime HostClockPacer::host_now() const {
    const std::int64_t ns = base::monotonic_ns() - anchor_ns_;
    if (ns <= 0) return anchor_pit_;
    return anchor_pit_ + static_cast<pc::PitTime>(static_cast<unsigned __int128>(ns) * pc::kPitHz / kNsPerSecond);
}

void HostClockPacer::catch_up(pc::Clock& clock) {
    // After a stop (Ctrl-Z), the PC goes on from where it was: the pause is not time that passed.
    if (const unsigned resumes = host_signals::resumes(); resumes != resumes_) {
        resumes_ = resumes;
        anchor_ns_ = base::monotonic_ns();
        anchor_pit_ = clock.now();
    }
    clock.advance_to(host_now());
}

pc::Wake HostClockPacer::wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) {
    for (;;) {
        catch_up(clock);
        if (host_signals::pending() != 0) return pc::Wake::kSignal;
        if (t != pc::Pit::kNever && clock.now() >= t) return pc::Wake::kTick;
        if (t == pc::Pit::kNever && key_fd < 0) return pc::Wake::kNever;

        timespec timeout{};
        timespec* timeout_ptr = nullptr;
        if (t != pc::Pit::kNever) {
            // The host instant at which PIT time t begins, rounded up so that we never wake early.
            const auto pit = static_cast<unsigned __int128>(t - anchor_pit_);
            const auto deadline =
                anchor_ns_ + static_cast<std::int64_t>((pit * kNsPerSecond + pc::kPitHz - 1) / pc::kPitHz);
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
            return pc::Wake::kKey;
        }
        // A signal, a timeout or an interruption (a continue after a stop): the loop looks again.
    }
}

}  // namespace host
