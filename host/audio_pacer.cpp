#include "host/audio_pacer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host/signals.h"

namespace pc {
namespace {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

AudioPacer::AudioPacer(const Clock& clock, opl::Ym3812& chip, audio::LiveStream& stream, PitTime lead)
    : chip_(chip), stream_(stream), anchor_(clock.now()), lead_(lead), chip_base_(chip.samples_produced()) {}

PitTime AudioPacer::demand() const {
    const auto frames = static_cast<unsigned __int128>(stream_.played_frames());
    return anchor_ + static_cast<PitTime>(frames * kPitHz / stream_.device_rate()) + lead_;
}

void AudioPacer::produce(Clock& clock, PitTime to) {
    clock.advance_to(to);
    chip_.advance_to(clock.now());
}

Wake AudioPacer::wait_until(Clock& clock, PitTime t, int key_fd) {
    for (;;) {
        produce(clock, std::min(t, demand()));
        if (t != Pit::kNever && clock.now() >= t) return Wake::kTick;
        if (!armed_) {
            // The queue holds the lead now: the device may start counting its underruns.
            stream_.arm();
            armed_ = true;
        }
        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = pollfd{stream_.wake_fd(), POLLIN, 0};
        const int key_slot = key_fd >= 0 ? static_cast<int>(n) : -1;
        if (key_fd >= 0) fds[n++] = pollfd{key_fd, POLLIN, 0};
        const int signal_fd = host_signals::wake_fd();
        const int signal_slot = signal_fd >= 0 ? static_cast<int>(n) : -1;
        if (signal_fd >= 0) fds[n++] = pollfd{signal_fd, POLLIN, 0};
        // The timeout only guards against a device that stops calling back.
        const timespec timeout{0, 100'000'000};
        const int r = ::ppoll(fds, n, &timeout, nullptr);
        // A key's time is taken here, before the samples up to its moment are made.
        const std::int64_t woke = monotonic_ns();
        const bool signalled = (r < 0 && errno == EINTR) || (signal_slot >= 0 && (fds[signal_slot].revents & POLLIN));
        const bool key = key_slot >= 0 && (fds[key_slot].revents & POLLIN);
        if (fds[0].revents & POLLIN) {
            stream_.drain_wake();
            if (const std::int64_t since = stream_.take_unanswered_since(); since != 0) {
                const std::int64_t late = woke - since;
                max_wake_ns_ = std::max(max_wake_ns_, late);
                if (late > late_wake_ns_) ++late_wakes_;
            }
        }
        if (signalled || key) {
            produce(clock, std::min(t, demand()));
            if (key && probe_) probe_key(clock, t, woke);
            return signalled ? Wake::kSignal : Wake::kKey;
        }
    }
}

void AudioPacer::probe_key(const Clock& clock, PitTime t, std::int64_t woke_ns) {
    // A tune started by the key sounds from the next tick on: its first sample is the probe.
    if (t == Pit::kNever || probe_count_ >= kMaxProbes) return;
    const std::uint64_t sample = (t + kPitPeriodsPerChipSample - 1) / kPitPeriodsPerChipSample;
    const std::uint64_t frame = stream_.frame_of_chip_sample(sample - chip_base_);
    stream_.probe(frame);
    probes_[probe_count_++] = KeyProbe{.frame = frame, .woke_ns = woke_ns, .tick_gap = t - clock.now()};
}

std::size_t AudioPacer::probes(std::array<KeyProbe, kMaxProbes>& out) const {
    std::copy_n(probes_.begin(), probe_count_, out.begin());
    return probe_count_;
}

}  // namespace pc
