// Renders one tune to an audio file: the driver plays on the rig, the chip's output streams to
// the file (through the resampler when another rate is asked for), and the output ends at the
// tune's end plus a release tail that stops where the envelopes have died away.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

#include "audio/audio_file_writer.h"
#include "player/render_samples.h"

namespace player {

// The block must already be loaded into the rig. Throws audio::AudioFileError on file errors
// and StartRefused when the driver will not start the tune. tags name the file's content.
RenderReport render_tune(Rig& rig, const RenderSettings& settings, const std::filesystem::path& out,
                         audio::FileKind kind, const audio::FileTags& tags = {});

// Loudness of the render settings would make, at gain 1 (after the DC block when it is asked
// for, at the file's rate): a silent run of the same tune.
struct Loudness {
    double lufs;       // integrated, EBU R128; -inf for silence
    double peak_dbtp;  // true peak
};
Loudness measure_loudness(std::span<const std::uint8_t> block, const RenderSettings& settings);

}  // namespace player
