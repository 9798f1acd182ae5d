// The audio device's demand as the PC's clock. While live, PIT time is
//     anchor + (frames the device has taken) x 1,193,182 / device rate + lead
// and nothing else moves it but the foreground's own bus accesses: the chip's samples are made
// as that time passes, the lead (the device's buffer) keeps the queue ahead of the callback,
// and because time is counted in the device's frames, ticks and samples can never drift apart.
//
// The lead may adapt: an underrun (the device found the queue short) grows it by what the device
// went without plus a step, up to
// a ceiling, and a long enough stretch without one shrinks it by a smaller step, never below
// where it started; an underrun soon after a shrink doubles the stretch that earns the next.
// The first seconds are the start's: their underruns do not grow it. A larger lead only moves the moment samples are made, never which samples
// they are: ticks stay at their exact sample positions whatever the lead does.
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

namespace host {

class AudioPacer final : public pc::ClockPacer {
public:
    // chip: made to produce its samples (into the sink that feeds stream) as time passes.
    // lead: how far the clock may run ahead of the device's demand, in PIT periods.
    AudioPacer(const pc::Clock& clock, opl::Ym3812& chip, audio::LiveStream& stream, pc::PitTime lead);

    // Nothing: between waits, the foreground's time is its own.
    void catch_up(pc::Clock&) override {}
    pc::Wake wait_until(pc::Clock& clock, pc::PitTime t, int key_fd) override;

    // PIT time the device's demand has reached.
    pc::PitTime demand() const;
    pc::PitTime lead() const { return lead_; }

    // An adaptive lead (off by default: the lead stays as constructed).
    struct Adaptive {
        pc::PitTime most = 0;                 // the ceiling
        pc::PitTime grow_step = 0;            // added after an underrun, on top of its shortfall
        pc::PitTime shrink_step = 0;          // taken off after a calm stretch
        std::uint64_t calm_frames = 0;    // frames played without an underrun that make one
        std::uint64_t settle_frames = 0;  // underruns in the frames played first are the start's
                                          // (the program setting up, the device starting): no growth
    };
    void set_adaptive(const Adaptive& adaptive) {
        adaptive_ = adaptive;
        calm_frames_ = adaptive.calm_frames;
    }
    pc::PitTime start_lead() const { return start_lead_; }
    pc::PitTime least_lead() const { return least_lead_; }
    pc::PitTime most_lead() const { return most_lead_; }
    std::uint64_t grows() const { return grows_; }
    std::uint64_t shrinks() const { return shrinks_; }
    // The underruns there had been when the last wait ended: later ones came while the program
    // ran on without waiting (at the end, its exit).
    std::uint64_t underruns_at_last_wait() const { return underruns_at_return_; }

    // The chip and clock change (a player that jumps to another place of a tune replays it on
    // a fresh machine): the stream goes on where it is, fed from the new chip, and the new
    // clock runs as far ahead of the demand as the old one did.
    void rebind(const pc::Clock& old_clock, const pc::Clock& clock, opl::Ym3812& chip);

    // Latency probes (measurement runs): when a key ends a wait, the stream notes when the
    // first sample of the tick the wait was for leaves the callback. Off by default.
    void set_probe(bool on) { probe_ = on; }
    struct KeyProbe {
        std::uint64_t frame = 0;   // the output frame probed
        std::int64_t woke_ns = 0;  // CLOCK_MONOTONIC when the wait saw the key
        pc::PitTime tick_gap = 0;      // PIT periods from the key's moment to that tick: the
                                   // driver's part of the latency, not the buffer's
        pc::PitTime lead = 0;          // the lead at the key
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
    void produce(pc::Clock& clock, pc::PitTime to);
    void probe_key(const pc::Clock& clock, pc::PitTime t, std::int64_t woke_ns);
    void adapt();

    opl::Ym3812* chip_;
    audio::LiveStream& stream_;
    pc::PitTime anchor_;
    pc::PitTime lead_;
    pc::PitTime start_lead_, least_lead_, most_lead_;
    Adaptive adaptive_{};
    std::uint64_t seen_underruns_ = 0;
    std::uint64_t seen_short_frames_ = 0;
    std::uint64_t calm_since_ = 0;  // played frames at the last underrun or shrink
    std::uint64_t last_shrink_ = 0;
    std::uint64_t calm_frames_ = 0;  // the calm stretch that earns a shrink, doubled when one failed
    std::uint64_t grows_ = 0, shrinks_ = 0;
    std::uint64_t underruns_at_return_ = 0;
    std::uint64_t chip_base_;  // the chip's sample count when the stream began
    bool armed_ = false;
    bool probe_ = false;
    std::array<KeyProbe, kMaxProbes> probes_{};
    std::size_t probe_count_ = 0;
    std::int64_t late_wake_ns_ = INT64_MAX;
    std::int64_t max_wake_ns_ = 0;
    std::uint64_t late_wakes_ = 0;
};

}  // namespace host
