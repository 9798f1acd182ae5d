#include "player/render_audio.h"

#include <memory>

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
    RenderReport report = render_tune_samples(rig, settings, [&](const std::int16_t* s, std::size_t n) {
        if (resampler) resampler->process(s, n);
        else writer.write(s, n);
    });
    if (resampler) resampler->flush();
    writer.close();
    report.frames = writer.frames_written();
    return report;
}

}  // namespace tuneblk
