// The audio device's demand as the PC's clock. While live, PIT time is
//     anchor + (frames the device has taken) x 1,193,182 / device rate + lead
// and nothing else moves it but the foreground's own bus accesses: the chip's samples are made
// as that time passes, the lead (the device's buffer) keeps the queue ahead of the callback,
// and because time is counted in the device's frames, ticks and samples can never drift apart.
//
// The foreground's clock moves only when it waits, as on the virtual clock: a wait for PIT time
// t ends with the clock at exactly t, so a timer tick falls at its exact sample position and
// a scripted run makes the same samples as on the virtual clock. A wait that a key (or a
// signal) ends leaves the clock at the demand of that moment, so what the key's requests write
// lands at the sample position of the moment it was read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/live_stream.h"
#include "opl/ym3812.h"
#include "pc/tick_source.h"

namespace pc {

class AudioPacer final : public ClockPacer {
public:
    // chip: made to produce its samples (into the sink that feeds stream) as time passes.
    // lead: how far the clock may run ahead of the device's demand, in PIT periods.
    AudioPacer(const Clock& clock, opl::Ym3812& chip, audio::LiveStream& stream, PitTime lead);

    // Nothing: between waits, the foreground's time is its own.
    void catch_up(Clock&) override {}
    Wake wait_until(Clock& clock, PitTime t, int key_fd) override;

    // PIT time the device's demand has reached.
    PitTime demand() const;
    PitTime lead() const { return lead_; }

    // Latency probes (measurement runs): when a key ends a wait, the stream notes when the
    // first sample of the tick the wait was for leaves the callback. Off by default.
    void set_probe(bool on) { probe_ = on; }
    struct KeyProbe {
        std::uint64_t frame = 0;   // the output frame probed
        std::int64_t woke_ns = 0;  // CLOCK_MONOTONIC when the wait saw the key
        PitTime tick_gap = 0;      // PIT periods from the key's moment to that tick: the
                                   // driver's part of the latency, not the buffer's
    };
    static constexpr std::size_t kMaxProbes = audio::LiveStream::kMaxProbes;
    std::size_t probes(std::array<KeyProbe, kMaxProbes>& out) const;

    // How late the foreground got round to the device's demand: the most time from the first
    // callback it had not answered to its waking, and how many wakes took longer than late_ns
    // (set before the run).
    void set_late_wake(std::int64_t late_ns) { late_wake_ns_ = late_ns; }
    std::int64_t max_wake_ns() const { return max_wake_ns_; }
    std::uint64_t late_wakes() const { return late_wakes_; }

private:
    void produce(Clock& clock, PitTime to);
    void probe_key(const Clock& clock, PitTime t, std::int64_t woke_ns);

    opl::Ym3812& chip_;
    audio::LiveStream& stream_;
    PitTime anchor_;
    PitTime lead_;
    std::uint64_t chip_base_;  // the chip's sample count when the stream began
    bool armed_ = false;
    bool probe_ = false;
    std::array<KeyProbe, kMaxProbes> probes_{};
    std::size_t probe_count_ = 0;
    std::int64_t late_wake_ns_ = INT64_MAX;
    std::int64_t max_wake_ns_ = 0;
    std::uint64_t late_wakes_ = 0;
};

}  // namespace pc
