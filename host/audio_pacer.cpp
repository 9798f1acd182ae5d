#include "host/audio_pacer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/monotonic_clock.h"
#include "host/signals.h"

namespace host {

AudioPacer::AudioPacer(const pc::Clock& clock, opl::Ym3812& chip, audio::LiveStream& stream, pc::PitTime lead)
    : chip_(&chip),
      stream_(stream),
      anchor_(clock.now()),
      lead_(lead),
      start_lead_(lead),
      least_lead_(lead),
      most_lead_(lead),
      chip_base_(chip.samples_produced()) {}

void AudioPacer::rebind(const pc::Clock& old_clock, const pc::Clock& clock, opl::Ym3812& chip) {
    // Unsigned arithmetic wraps: the sums come out right even when the new clock is behind.
    anchor_ += clock.now() - old_clock.now();
    chip_base_ = chip.samples_produced() - stream_.chip_samples();
    chip_ = &chip;
}

namespace {
// The longest calm stretch the lead waits for before it shrinks.
constexpr std::uint64_t kMostCalm = std::uint64_t{1} << 40;
}  // namespace

void AudioPacer::adapt() {
    const std::uint64_t underruns = stream_.underruns();
    const std::uint64_t played = stream_.played_frames();
    if (underruns != seen_underruns_) {
        // The frames the device went without since the last look measure the stall (a burst
        // of short callbacks is one long one): the lead grows by that much and a step more.
        const std::uint64_t short_frames = stream_.short_frames();
        const pc::PitTime shortfall = (short_frames - seen_short_frames_) * pc::PitTime{pc::kPitHz} / stream_.device_rate();
        seen_underruns_ = underruns;
        seen_short_frames_ = short_frames;
        // An underrun soon after a shrink: the smaller lead was too small; wait twice as long
        // before trying it again.
        if (shrinks_ > 0 && played - last_shrink_ < 2 * calm_frames_) calm_frames_ = std::min(2 * calm_frames_, kMostCalm);
        calm_since_ = played;
        if (adaptive_.grow_step > 0 && lead_ < adaptive_.most && played >= adaptive_.settle_frames) {
            lead_ = std::min(lead_ + shortfall + adaptive_.grow_step, adaptive_.most);
            ++grows_;
        }
    } else if (adaptive_.shrink_step > 0 && lead_ > start_lead_ && played - calm_since_ >= calm_frames_) {
        // The clock is already that far ahead; it only waits longer for the next samples.
        lead_ = std::max(lead_ - std::min(adaptive_.shrink_step, lead_), start_lead_);
        calm_since_ = played;
        last_shrink_ = played;
        ++shrinks_;
    }
    least_lead_ = std::min(least_lead_, lead_);
    most_lead_ = std::max(most_lead_, lead_);
}

pc::PitTime AudioPacer::demand() const {
    const auto frames = static_cast<unsigned __int128>(stream_.played_frames());
    return anchor_ + static_cast<pc::PitTime>(frames * pc::kPitHz / stream_.device_rate()) + lead_;
}

void AudioPacer::produce(pc::Clock& clock, pc::PitTime to) {
    clock.advance_to(to);
    chip_->advance_to(clock.now());
}

pc::Wake AudioPacer::wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) {
    for (;;) {
        produce(clock, std::min(t, demand()));
        if (host_signals::pending() != 0) return pc::Wake::kSignal;
        if (t != pc::Pit::kNever && clock.now() >= t) {
            underruns_at_return_ = stream_.underruns();
            return pc::Wake::kTick;
        }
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
        const std::int64_t woke = base::monotonic_ns();
        // An interruption alone (a continue after a stop) is no signal: only the pending flag is.
        const bool signalled = r > 0 && signal_slot >= 0 && (fds[signal_slot].revents & POLLIN);
        const bool key = r > 0 && key_slot >= 0 && fds[key_slot].revents != 0;
        if (fds[0].revents & POLLIN) {
            stream_.drain_wake();
            adapt();
            if (const std::int64_t since = stream_.take_unanswered_since(); since != 0) {
                const std::int64_t late = woke - since;
                max_wake_ns_ = std::max(max_wake_ns_, late);
                if (late > late_wake_ns_) ++late_wakes_;
            }
        }
        if (signalled || key) {
            produce(clock, std::min(t, demand()));
            if (key && probe_) probe_key(clock, t, woke);
            underruns_at_return_ = stream_.underruns();
            return signalled ? pc::Wake::kSignal : pc::Wake::kKey;
        }
    }
}

void AudioPacer::probe_key(const pc::Clock& clock, pc::PitTime t, std::int64_t woke_ns) {
    // A tune started by the key sounds from the next tick on: its first sample is the probe.
    if (t == pc::Pit::kNever || probe_count_ >= kMaxProbes) return;
    const std::uint64_t sample = (t + pc::kPitPeriodsPerChipSample - 1) / pc::kPitPeriodsPerChipSample;
    const std::uint64_t frame = stream_.frame_of_chip_sample(sample - chip_base_);
    stream_.probe(frame);
    probes_[probe_count_++] = KeyProbe{.frame = frame, .woke_ns = woke_ns, .tick_gap = t - clock.now(), .lead = lead_};
}

std::size_t AudioPacer::probes(std::array<KeyProbe, kMaxProbes>& out) const {
    std::copy_n(probes_.begin(), probe_count_, out.begin());
    return probe_count_;
}

}  // namespace host
