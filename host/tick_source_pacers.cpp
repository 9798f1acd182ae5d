#include "host/tick_source_pacers.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace pc {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * kNsPerSecond + ts.tv_nsec;
}

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

Wake VirtualPacer::wait_until(Clock& clock, PitTime t, int key_fd) {
    if (key_fd >= 0 && readable_now(key_fd)) return Wake::kKey;
    if (t == Pit::kNever) return Wake::kNever;
    clock.advance_to(t);
    return Wake::kTick;
}

HostClockPacer::HostClockPacer(const Clock& clock) : anchor_ns_(monotonic_ns()), anchor_pit_(clock.now()) {}

PitTime HostClockPacer::host_now() const {
    const std::int64_t ns = monotonic_ns() - anchor_ns_;
    if (ns <= 0) return anchor_pit_;
    return anchor_pit_ + static_cast<PitTime>(static_cast<unsigned __int128>(ns) * kPitHz / kNsPerSecond);
}

void HostClockPacer::catch_up(Clock& clock) { clock.advance_to(host_now()); }

Wake HostClockPacer::wait_until(Clock& clock, PitTime t, int key_fd) {
    for (;;) {
        catch_up(clock);
        if (t != Pit::kNever && clock.now() >= t) return Wake::kTick;
        if (t == Pit::kNever && key_fd < 0) return Wake::kNever;

        timespec timeout{};
        timespec* timeout_ptr = nullptr;
        if (t != Pit::kNever) {
            // The host instant at which PIT time t begins, rounded up so that we never wake early.
            const auto pit = static_cast<unsigned __int128>(t - anchor_pit_);
            const auto deadline =
                anchor_ns_ + static_cast<std::int64_t>((pit * kNsPerSecond + kPitHz - 1) / kPitHz);
            const std::int64_t left = deadline - monotonic_ns();
            if (left <= 0) continue;
            timeout.tv_sec = static_cast<time_t>(left / kNsPerSecond);
            timeout.tv_nsec = static_cast<long>(left % kNsPerSecond);
            timeout_ptr = &timeout;
        }
        pollfd p{key_fd, POLLIN, 0};
        const int n = ::ppoll(key_fd >= 0 ? &p : nullptr, key_fd >= 0 ? 1 : 0, timeout_ptr, nullptr);
        if (n < 0 && errno == EINTR) {
            catch_up(clock);
            return Wake::kSignal;
        }
        if (n > 0) {
            catch_up(clock);
            return Wake::kKey;
        }
    }
}

}  // namespace pc
