#include "player/render_audio.h"

#include <memory>
#include <vector>

#include "audio/loudness_meter.h"
#include "audio/output_gain.h"
#include "audio/output_level.h"
#include "audio/resampler.h"

namespace tuneblk {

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
