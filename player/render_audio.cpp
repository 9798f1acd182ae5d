#include "player/render_audio.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "audio/loudness_meter.h"
#include "audio/output_gain.h"
#include "audio/output_level.h"
#include "audio/resampler.h"

namespace tuneblk {
namespace {

// Below this the chip's output counts as silence (its DAC idles near, not always at, zero).
constexpr int kQuietLevel = 4;

// Takes the chip's samples and passes them on up to a released point, cut at the limit and at
// the end of the tail. Samples the chip makes ahead of the release (while a tick's writes run
// past the tick's start) wait here, so the output ends exactly where it should.
class RenderSink final : public opl::SampleSink {
public:
    explicit RenderSink(std::function<void(const std::int16_t*, std::size_t)> out) : out_(std::move(out)) {}

    void consume(const std::int16_t* samples, std::size_t count) override {
        pending_.insert(pending_.end(), samples, samples + count);
    }

    // Passes on the samples before index `until` (the chip has made them).
    void release(std::uint64_t until) {
        std::size_t k = 0;
        for (; k < pending_.size() && index_ < until && index_ < limit_; ++k) {
            if (index_ >= tail_from_ && quiet_ >= quiet_needed_) {
                limit_ = index_;
                break;
            }
            quiet_ = std::abs(pending_[k]) <= kQuietLevel ? quiet_ + 1 : 0;
            ++index_;
        }
        if (k > 0) out_(pending_.data(), k);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(k));
        if (done()) pending_.clear();
    }

    void set_limit(std::uint64_t n) { limit_ = std::min(limit_, n); }
    // From sample `from` on, stop as soon as the last `quiet` samples were all silent.
    void stop_when_quiet(std::uint64_t from, std::uint64_t quiet) {
        tail_from_ = from;
        quiet_needed_ = quiet;
    }
    bool done() const { return index_ >= limit_; }
    std::uint64_t samples() const { return index_; }

private:
    std::function<void(const std::int16_t*, std::size_t)> out_;
    std::vector<std::int16_t> pending_;
    std::uint64_t index_ = 0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t tail_from_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t quiet_needed_ = 0;
    std::uint64_t quiet_ = 0;
};

}  // namespace

RenderReport play_with_tail(Rig& rig, const RenderSettings& settings, const SampleOut& out, const AfterTick& on_tick) {
    RenderSink sink([&](const std::int16_t* s, std::size_t n) {
        if (out) out(s, n);
    });
    const std::uint64_t limit_samples = chip_samples_until(settings.play.limit);
    sink.set_limit(limit_samples);

    opl::Ym3812& chip = rig.chip();
    chip.set_sink(&sink);
    struct Detach {
        opl::Ym3812& chip;
        ~Detach() { chip.set_sink(nullptr); }
    } detach{chip};

    std::uint64_t shown = 0;
    auto feed = [&](pc::PitTime t) {
        chip.advance_to(t);
        sink.release(chip_samples_until(t));
        if (settings.progress && sink.samples() - shown >= 50'000) {
            shown = sink.samples();
            settings.progress(shown);
        }
    };

    RenderReport report;
    report.outcome = play_tune(rig, settings.play, [&](pc::PitTime t, bool restarted) {
        feed(t);
        if (on_tick) on_tick(t, restarted);
    });
    const pc::PitTime end = report.outcome.end_time;
    feed(end);
    if (report.outcome.how != PlayEnd::limit) {
        const std::uint64_t end_sample = chip_samples_until(end);
        const auto tail = static_cast<std::uint64_t>(std::llround(settings.tail_seconds * kChipRate));
        sink.set_limit(end_sample + tail);
        sink.stop_when_quiet(end_sample, static_cast<std::uint64_t>(std::llround(settings.quiet_seconds * kChipRate)));
        // The tail runs on the clock as the tune did; nothing more is asked of the driver.
        pc::PitTime t = end;
        while (!sink.done()) {
            t += pc::kPitPeriodsPerDriverTick;
            feed(t);
        }
    }
    report.chip_samples = sink.samples();
    return report;
}

RenderReport render_tune(Rig& rig, const RenderSettings& settings, const std::filesystem::path& out,
                         audio::FileKind kind) {
    audio::AudioFileWriter writer(out, kind, settings.rate);
    std::unique_ptr<audio::Resampler> resampler;
    if (settings.rate != kChipFileRate) {
        resampler = std::make_unique<audio::Resampler>(
            kChipRate, settings.rate, [&](const std::int16_t* s, std::size_t n) { writer.write(s, n); });
    }
    // Files carry the same level as the live device (the chip's values halved).
    std::vector<std::int16_t> level;
    std::uint64_t clipped = 0;
    RenderReport report = play_with_tail(rig, settings, [&](const std::int16_t* s, std::size_t n) {
        level.resize(n);
        audio::to_output_level(s, level.data(), n);
        if (settings.gain != 1.0) clipped += audio::apply_gain(level.data(), n, settings.gain);
        if (resampler) resampler->process(level.data(), n);
        else writer.write(level.data(), n);
    });
    if (resampler) resampler->flush();
    writer.close();
    report.frames = writer.frames_written();
    report.clipped = clipped;
    return report;
}

Loudness measure_loudness(std::span<const std::uint8_t> block, const RenderSettings& settings) {
    Rig rig;
    rig.load_block_bytes(block);
    RenderSettings quiet = settings;
    quiet.progress = nullptr;
    // Measured on the output level at the chip's rate; the resampler changes neither much.
    audio::LoudnessMeter meter(kChipRate);
    std::vector<std::int16_t> level;
    play_with_tail(rig, quiet, [&](const std::int16_t* s, std::size_t n) {
        level.resize(n);
        audio::to_output_level(s, level.data(), n);
        meter.add(level.data(), n);
    });
    return {meter.integrated_lufs(), meter.true_peak_dbtp()};
}

}  // namespace tuneblk
