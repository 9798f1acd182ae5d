#include "audio/live_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include <soxr.h>

#include <stdexcept>
#include <string>

#include "base/monotonic_clock.h"

namespace audio {
namespace {

using base::monotonic_ns;

::soxr* make_resampler(double in_rate, double out_rate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    // The phase is part of the recipe, not a flag. The low-quality recipe is still 16-bit clean
    // and flat to 15 kHz (-0.4 dB at 18 kHz); with the smallest transform blocks it holds back
    // 84 frames where the high-quality ones hold back 300 or more: 3 ms less from key to sound.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ | SOXR_MINIMUM_PHASE, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 8;
    ::soxr* s = soxr_create(in_rate, out_rate, 1, &error, &io, &quality, &runtime);
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
    return s;
}

struct Behaviour {
    std::uint32_t delay = 0;     // where an impulse at input 0 peaks in the output
    std::uint32_t holdback = 0;  // most output frames owed at any moment
};

// Feeds a throwaway resampler as the PC does (a driver tick's worth of samples in small
// pieces) and watches what comes out.
Behaviour measure(double in_rate, double out_rate) {
    ::soxr* s = make_resampler(in_rate, out_rate);
    std::vector<std::int16_t> in(24, 0);
    std::vector<float> out(4096);
    std::vector<float> all;
    double in_total = 0;
    double owed_max = 0;
    in[0] = 16000;
    const double ratio = out_rate / in_rate;
    for (int k = 0; k < 8000; ++k) {
        std::size_t used = 0, made = 0;
        soxr_process(s, in.data(), in.size(), &used, out.data(), out.size(), &made);
        in[0] = 0;
        all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
        in_total += static_cast<double>(used);
        if (k > 100) owed_max = std::max(owed_max, in_total * ratio - static_cast<double>(all.size()));
    }
    soxr_delete(s);
    Behaviour b;
    const auto peak = std::max_element(all.begin(), all.end(), [](float x, float y) { return std::abs(x) < std::abs(y); });
    b.delay = static_cast<std::uint32_t>(peak - all.begin());
    b.holdback = static_cast<std::uint32_t>(std::ceil(owed_max));
    return b;
}

}  // namespace

LiveStream::LiveStream(double chip_rate, std::uint32_t device_rate, std::size_t capacity)
    : device_rate_(device_rate), ratio_(device_rate / chip_rate), ring_(capacity) {
    const Behaviour b = measure(chip_rate, device_rate);
    delay_frames_ = b.delay;
    holdback_frames_ = b.holdback;
    soxr_ = make_resampler(chip_rate, device_rate);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LiveStream::~LiveStream() {
    soxr_delete(soxr_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void LiveStream::push(const std::int16_t* samples, std::size_t count) {
    chip_samples_ += count;
    std::array<float, 1024> out;
    for (;;) {
        std::size_t used = 0, made = 0;
        soxr_process(soxr_, samples, count, &used, out.data(), out.size(), &made);
        // soxr's float output of 16-bit input is in [-1, 1): the ring's scale.
        queue(out.data(), made);
        samples += used;
        count -= used;
        if ((count == 0 && made < out.size()) || (used == 0 && made == 0)) break;
    }
}

void LiveStream::queue(const float* samples, std::size_t count) {
    const std::size_t in = ring_.push(samples, count);
    overflow_ += count - in;
    queued_total_ += count;
}

void LiveStream::drain_wake() const {
    std::uint64_t v = 0;
    [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &v, sizeof v);
}

std::uint64_t LiveStream::frame_of_chip_sample(std::uint64_t s) const {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(s) * ratio_)) + delay_frames_;
}

void LiveStream::arm() {
    armed_ns_.store(monotonic_ns(), std::memory_order_relaxed);
    armed_.store(true, std::memory_order_release);
}

void LiveStream::pull(float* out, std::size_t frames) noexcept {
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t now = monotonic_ns();
    if (!armed_.load(std::memory_order_acquire)) {
        std::fill(out, out + frames, 0.0f);
        last_callback_ns_.store(now, std::memory_order_release);
        return;
    }
    if (start_wait_ns_.load(std::memory_order_relaxed) < 0)
        start_wait_ns_.store(now - armed_ns_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    time_callback(now, frames);
    std::int64_t none = 0;
    unanswered_since_ns_.compare_exchange_strong(none, now, std::memory_order_acq_rel);
    const std::size_t queued = ring_.size();
    if (queued > max_queued_.load(std::memory_order_relaxed)) max_queued_.store(queued, std::memory_order_relaxed);
    if (queued < min_queued_.load(std::memory_order_relaxed) && !ended_.load(std::memory_order_relaxed))
        min_queued_.store(queued, std::memory_order_relaxed);
    const std::size_t got = ring_.pop(out, frames);
    if (got < frames) {
        std::fill(out + got, out + frames, 0.0f);
        if (!ended_.load(std::memory_order_acquire)) {
            const std::uint64_t at = played_.load(std::memory_order_relaxed);
            if (underruns_.fetch_add(1, std::memory_order_relaxed) == 0) first_underrun_.store(at, std::memory_order_relaxed);
            last_underrun_.store(at, std::memory_order_relaxed);
            if (at >= settle_frames_) settled_underruns_.fetch_add(1, std::memory_order_relaxed);
            short_frames_.fetch_add(frames - got, std::memory_order_relaxed);
        }
    }
    finish_pull(got, now);
}

// Only the callback writes these: plain loads and stores suffice.
void LiveStream::time_callback(std::int64_t now, std::size_t frames) noexcept {
    const std::int64_t last = last_callback_ns_.load(std::memory_order_relaxed);
    last_callback_ns_.store(now, std::memory_order_release);
    if (last == 0 || last_frames_ == 0) {
        last_frames_ = frames;
        return;
    }
    const std::int64_t gap = now - last;
    if (gap < min_gap_ns_.load(std::memory_order_relaxed)) min_gap_ns_.store(gap, std::memory_order_relaxed);
    if (gap > max_gap_ns_.load(std::memory_order_relaxed)) max_gap_ns_.store(gap, std::memory_order_relaxed);
    sum_gap_ns_.store(sum_gap_ns_.load(std::memory_order_relaxed) + gap, std::memory_order_relaxed);
    gaps_.store(gaps_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const auto period_ns = static_cast<std::int64_t>(last_frames_ * 1'000'000'000 / device_rate_);
    if (2 * gap > 3 * period_ns) late_.store(late_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    last_frames_ = frames;
}

void LiveStream::finish_pull(std::size_t got, std::int64_t now) noexcept {
    const std::uint64_t before = played_.fetch_add(got, std::memory_order_acq_rel);
    const std::uint64_t mark = probe_frame_.load(std::memory_order_acquire);
    if (mark >= before && mark < before + got) {
        const std::size_t i = probes_.load(std::memory_order_relaxed);
        if (i < kMaxProbes) {
            // The frame leaves when the callback returns, a copy later: now is close enough.
            probe_results_[i] = ProbeResult{.frame = mark, .out_ns = now};
            probes_.store(i + 1, std::memory_order_release);
        }
        probe_frame_.store(UINT64_MAX, std::memory_order_release);
    }
    if (got > 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wake_fd_, &one, sizeof one);
    }
}

void LiveStream::probe(std::uint64_t frame) {
    probe_frame_.store(frame, std::memory_order_release);
}

std::size_t LiveStream::probe_results(std::array<ProbeResult, kMaxProbes>& out) const {
    const std::size_t n = probes_.load(std::memory_order_acquire);
    std::copy_n(probe_results_.begin(), n, out.begin());
    return n;
}

LiveStats LiveStream::stats() const {
    LiveStats s;
    s.callbacks = callbacks_.load();
    s.underruns = underruns_.load();
    s.settled_underruns = settled_underruns_.load();
    s.short_frames = short_frames_.load();
    s.overflow_frames = overflow_;
    s.played_frames = played_.load();
    s.max_queued = max_queued_.load();
    const std::size_t least = min_queued_.load();
    s.min_queued = least == SIZE_MAX ? 0 : least;
    const std::uint64_t gaps = gaps_.load();
    if (gaps > 0) {
        s.min_gap_ns = min_gap_ns_.load();
        s.max_gap_ns = max_gap_ns_.load();
        s.mean_gap_ns = sum_gap_ns_.load() / static_cast<std::int64_t>(gaps);
    }
    s.late_callbacks = late_.load();
    s.first_underrun_frame = first_underrun_.load();
    s.last_underrun_frame = last_underrun_.load();
    s.start_wait_ns = std::max<std::int64_t>(start_wait_ns_.load(), 0);
    return s;
}

}  // namespace audio
