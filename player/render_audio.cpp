#include "player/render_audio.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "audio/dc_blocker.h"
#include "audio/loudness_meter.h"
#include "audio/output_gain.h"
#include "audio/output_level.h"
#include "audio/resampler.h"
#include "player/output_pipe.h"

namespace player {
namespace {

// The render loop with its output at the output level (the chip's values halved), gathered from
// the chip's runs (cut at every write) into large pieces that a thread of their own hands to
// sink: whatever sink does (resample, write, measure) never holds up the chip. adjust may change
// each piece before it leaves (the gain).
template <typename Adjust>
RenderReport play_into_pipe(Rig& rig, const RenderSettings& settings, OutputPipe::Sink sink, Adjust adjust) {
    OutputPipe pipe(std::move(sink));
    std::int16_t* level = pipe.piece();
    std::size_t held = 0;
    const auto send = [&] {
        adjust(level, held);
        level = pipe.send(held);
        held = 0;
    };
    RenderReport report = play_with_tail(rig, settings, [&](const std::int16_t* s, std::size_t n) {
        while (n > 0) {
            const std::size_t now = std::min(n, OutputPipe::kPiece - held);
            audio::to_output_level(s, level + held, now);
            held += now;
            s += now;
            n -= now;
            if (held == OutputPipe::kPiece) send();
        }
    });
    if (held > 0) send();
    pipe.finish();
    return report;
}

// The same output at the file's rate: through the resampler when the file wants another rate.
class RateStage {
public:
    RateStage(std::uint32_t rate, audio::Resampler::Output out) : out_(std::move(out)) {
        if (rate != kChipFileRate) resampler_.emplace(kChipRate, rate, out_);
    }
    void process(const std::int16_t* s, std::size_t n) {
        if (resampler_)
            resampler_->process(s, n);
        else
            out_(s, n);
    }
    void flush() {
        if (resampler_) resampler_->flush();
    }

private:
    audio::Resampler::Output out_;
    std::optional<audio::Resampler> resampler_;
};

}  // namespace

RenderReport render_tune(Rig& rig, const RenderSettings& settings, const std::filesystem::path& out,
                         audio::FileKind kind, const audio::FileTags& tags) {
    audio::AudioFileWriter writer(out, kind, settings.rate, tags);
    RateStage rate(settings.rate, [&](const std::int16_t* s, std::size_t n) { writer.write(s, n); });
    // Files carry the same level as the live device; in large pieces, one system call for many
    // runs. The DC goes before the gain, which --normalize worked out without it.
    audio::DcBlocker dc(kChipRate);
    std::uint64_t clipped = 0;
    RenderReport report = play_into_pipe(
        rig, settings, [&](const std::int16_t* s, std::size_t n) { rate.process(s, n); },
        [&](std::int16_t* s, std::size_t n) {
            if (settings.dc_block) dc.process(s, n);
            if (settings.gain != 1.0) clipped += audio::apply_gain(s, n, settings.gain);
        });
    rate.flush();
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
    // Measured as the file will have it, at gain 1: after the DC block, at the file's rate (the
    // resampler's overshoot counts in the true peak).
    audio::LoudnessMeter meter(settings.rate);
    RateStage rate(settings.rate, [&](const std::int16_t* s, std::size_t n) { meter.add(s, n); });
    audio::DcBlocker dc(kChipRate);
    play_into_pipe(
        rig, quiet, [&](const std::int16_t* s, std::size_t n) { rate.process(s, n); },
        [&](std::int16_t* s, std::size_t n) {
            if (settings.dc_block) dc.process(s, n);
        });
    rate.flush();
    return {meter.integrated_lufs(), meter.true_peak_dbtp()};
}

}  // namespace player
