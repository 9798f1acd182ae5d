// The live path from the chip to the audio device, device aside. Chip samples come in on the
// foreground (the thread that runs the PC) already at the output level, are resampled to the
// device's rate and queued; the device's callback takes them out on its own thread. The
// resampler is a libsoxr minimum-phase filter with small transform blocks, chosen to hold back
// the fewest samples: every one it holds is latency between a key and its sound.
//
// What the callback has taken is the device's demand, and the PC's clock follows it (the audio
// pacer). Only real samples count: when the queue runs dry the callback plays silence and the
// demand stands still, so music and clock pause together instead of drifting apart.
//
// The callback side never allocates, locks or waits: a lock-free ring, atomic counters, and a
// non-blocking write to an eventfd to wake a foreground that waits for demand.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/live_ring.h"

struct soxr;

namespace audio {

struct LiveStats {
    std::uint64_t callbacks = 0;
    std::uint64_t underruns = 0;      // callbacks that found the queue short (after arming)
    std::uint64_t settled_underruns = 0;  // of those, the ones after the settling time
    std::uint64_t short_frames = 0;   // frames of silence those callbacks filled in
    std::uint64_t overflow_frames = 0;  // frames the foreground could not queue (ring full)
    std::uint64_t played_frames = 0;
    std::size_t max_queued = 0;       // most frames ever queued, seen by the callback
    std::size_t min_queued = 0;       // fewest frames queued at a callback (after arming)
    // Time between callbacks while armed: how regular the device's clock is.
    std::int64_t min_gap_ns = 0, max_gap_ns = 0, mean_gap_ns = 0;
    std::uint64_t late_callbacks = 0;  // callbacks that came more than 1.5 periods after the last
    // Where in the stream (played frames) the first and the last underrun fell.
    std::uint64_t first_underrun_frame = 0, last_underrun_frame = 0;
    // From arming to the first callback after it: how long the device took to start moving (a
    // sound server's sink may finish an idle period first).
    std::int64_t start_wait_ns = 0;
};

class LiveStream {
public:
    // chip_rate: input samples per second; device_rate: frames per second out;
    // capacity: frames the queue holds at most.
    LiveStream(double chip_rate, std::uint32_t device_rate, std::size_t capacity);
    ~LiveStream();
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    // --- foreground ---
    // Samples at the output level, one per chip sample.
    void push(const std::int16_t* samples, std::size_t count);
    std::uint64_t chip_samples() const { return chip_samples_; }
    std::uint64_t queued_total() const { return queued_total_; }
    // From now on the callback plays the queue and a short queue counts as an underrun.
    void arm();
    // The end of the stream: what is queued still plays, a short queue is no longer an underrun.
    void end() { ended_.store(true, std::memory_order_release); }
    // Readable when the callback has taken frames; drain() empties it.
    int wake_fd() const { return wake_fd_; }
    void drain_wake() const;
    // The output frame at which chip sample s (counted from the stream's first) leaves the
    // resampler: s at the device rate plus the filter's delay.
    std::uint64_t frame_of_chip_sample(std::uint64_t s) const;
    std::uint32_t device_rate() const { return device_rate_; }
    std::uint32_t resampler_delay_frames() const { return delay_frames_; }
    // The most output frames the resampler holds back at a time, fed as the PC feeds it: the
    // clock's lead must cover this on top of the device's queue.
    std::uint32_t resampler_holdback_frames() const { return holdback_frames_; }
    LiveStats stats() const;
    // Underruns so far (the foreground watches them to size its lead).
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_acquire); }
    std::uint64_t short_frames() const { return short_frames_.load(std::memory_order_acquire); }
    // Underruns in the first frames played are the start's; the stats count the later ones apart.
    // Set before the device starts.
    void set_settle_frames(std::uint64_t frames) { settle_frames_ = frames; }

    // Latency probe: records when (CLOCK_MONOTONIC) the callback hands out output frame
    // `frame`. Results go into a fixed table read with probe_results(); a probe replaced
    // before its frame came out has none.
    void probe(std::uint64_t frame);
    static constexpr std::size_t kMaxProbes = 512;
    struct ProbeResult {
        std::uint64_t frame = 0;
        std::int64_t out_ns = 0;
    };
    std::size_t probe_results(std::array<ProbeResult, kMaxProbes>& out) const;
    // When the oldest callback since the last call began (CLOCK_MONOTONIC; 0: none since):
    // how long the foreground has left the device's demand unanswered.
    std::int64_t take_unanswered_since() { return unanswered_since_ns_.exchange(0, std::memory_order_acq_rel); }

    // --- the device's callback ---
    // Mono frames; what the queue lacks is silence.
    void pull(float* out, std::size_t frames) noexcept;
    // Frames the callback has taken from the queue (the demand).
    std::uint64_t played_frames() const { return played_.load(std::memory_order_acquire); }

private:
    void queue(const float* samples, std::size_t count);
    // The callback's bookkeeping once got frames have come from the queue.
    void finish_pull(std::size_t got, std::int64_t now_ns) noexcept;
    void time_callback(std::int64_t now_ns, std::size_t frames) noexcept;

    std::uint32_t device_rate_;
    double ratio_;
    std::uint32_t delay_frames_ = 0;
    std::uint32_t holdback_frames_ = 0;
    ::soxr* soxr_ = nullptr;
    LiveRing<float> ring_;
    int wake_fd_ = -1;
    std::uint64_t chip_samples_ = 0;
    std::uint64_t queued_total_ = 0;
    std::uint64_t overflow_ = 0;

    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> armed_ns_{0};
    std::atomic<std::int64_t> start_wait_ns_{-1};  // -1 until the first armed callback
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> played_{0};
    std::atomic<std::uint64_t> callbacks_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> short_frames_{0};
    std::atomic<std::uint64_t> settled_underruns_{0};
    std::uint64_t settle_frames_ = 0;
    std::atomic<std::size_t> max_queued_{0};
    std::atomic<std::size_t> min_queued_{SIZE_MAX};
    std::atomic<std::int64_t> last_callback_ns_{0};
    std::atomic<std::int64_t> unanswered_since_ns_{0};
    std::atomic<std::int64_t> min_gap_ns_{INT64_MAX};
    std::atomic<std::int64_t> max_gap_ns_{0};
    std::atomic<std::int64_t> sum_gap_ns_{0};
    std::atomic<std::uint64_t> gaps_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::uint64_t> first_underrun_{0};
    std::atomic<std::uint64_t> last_underrun_{0};
    std::uint64_t last_frames_ = 0;  // callback side only: the size of the previous callback

    std::atomic<std::uint64_t> probe_frame_{UINT64_MAX};
    std::array<ProbeResult, kMaxProbes> probe_results_{};  // published by probes_
    std::atomic<std::size_t> probes_{0};
};

}  // namespace audio
