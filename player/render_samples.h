// A tune played on the rig into chip samples, with the tail rule that decides where its output
// stops: what render, export and the web player share, with no audio file behind it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "player/play_tune.h"

namespace player {

inline constexpr std::uint32_t kChipFileRate = 49'716;  // the chip's rate as a file states it
inline constexpr double kChipRate = static_cast<double>(pc::kPitHz) / pc::kPitPeriodsPerChipSample;

struct RenderSettings {
    PlayRequest play;                 // play.limit: --seconds, or the one-hour cap
    double tail_seconds = 2.0;        // after the end, at most this much more (the tail rule below)
    std::uint32_t rate = kChipFileRate;
    double gain = 1.0;                // factor on the output level (--gain, --normalize)
    bool dc_block = false;            // the chip's DC taken away before the gain (--dc-block)
    // Called now and then with the chip samples made so far (progress display).
    std::function<void(std::uint64_t)> progress;
};

struct RenderReport {
    PlayOutcome outcome;
    std::uint64_t chip_samples = 0;  // at the chip's rate
    std::uint64_t frames = 0;        // in the file
    std::uint64_t clipped = 0;       // samples the gain pushed past full scale
};

// The one tail rule of render and export: after a tune that ends (or whose plays are done), at
// most tail_seconds more, stopping where every operator the output hears has released to full
// attenuation with nothing keyed: from there on the chip is silent until a write. The envelopes
// decide it, not the samples, so an export finds the same end without making a sound.

// The chip's envelopes followed without its sound, from its synth as it stood after `sample`
// samples: register writes taken as the chip takes them (before the sample that starts at or
// after their time), the envelope generator run in between.
class ReleaseTracker {
public:
    ReleaseTracker(const opl::Opl2Synth& synth, std::uint64_t sample);
    void write(std::uint8_t reg, std::uint8_t value, pc::PitTime t);
    void write_at_sample(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
    // The samples the output needs from `from` on, given every write made: up to the first
    // sample after which it stays silent, at least from and at most cap.
    std::uint64_t release_end(std::uint64_t from, std::uint64_t cap);

private:
    void run_to(std::uint64_t sample);
    std::unique_ptr<opl::Opl2Synth> synth_;  // large: its block scratch
    std::uint64_t sample_;
    std::uint64_t silent_since_;  // no heard operator was heard in the samples from here to sample_
};

// Where the output of a tune that ended at `end` stops, by the tail rule, in chip samples.
std::uint64_t tail_end(ReleaseTracker& tracker, pc::PitTime end, double tail_seconds, pc::PitTime limit);

// The tune played on the rig (already loaded) with that tail, the chip's own samples handed to
// out (which may be empty).
using SampleOut = std::function<void(const std::int16_t*, std::size_t)>;
RenderReport play_with_tail(Rig& rig, const RenderSettings& settings, const SampleOut& out);

// Chip samples that cover the time up to t: sample n covers [24n, 24n + 24).
inline std::uint64_t chip_samples_until(pc::PitTime t) {
    return (t + pc::kPitPeriodsPerChipSample - 1) / pc::kPitPeriodsPerChipSample;
}

}  // namespace player
