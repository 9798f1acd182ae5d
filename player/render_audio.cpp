#include "player/render_audio.h"

#include <algorithm>
#include <memory>
#include <utility>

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

}  // namespace

RenderReport render_tune(Rig& rig, const RenderSettings& settings, const std::filesystem::path& out,
                         audio::FileKind kind) {
    audio::AudioFileWriter writer(out, kind, settings.rate);
    std::unique_ptr<audio::Resampler> resampler;
    if (settings.rate != kChipFileRate) {
        resampler = std::make_unique<audio::Resampler>(
            kChipRate, settings.rate, [&](const std::int16_t* s, std::size_t n) { writer.write(s, n); });
    }
    // Files carry the same level as the live device; in large pieces, one system call for many runs.
    std::uint64_t clipped = 0;
    RenderReport report = play_into_pipe(
        rig, settings,
        [&](const std::int16_t* s, std::size_t n) {
            if (resampler) resampler->process(s, n);
            else writer.write(s, n);
        },
        [&](std::int16_t* s, std::size_t n) {
            if (settings.gain != 1.0) clipped += audio::apply_gain(s, n, settings.gain);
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
    play_into_pipe(rig, quiet, [&](const std::int16_t* s, std::size_t n) { meter.add(s, n); },
                   [](std::int16_t*, std::size_t) {});
    return {meter.integrated_lufs(), meter.true_peak_dbtp()};
}

}  // namespace player
