// The one output level of every path that makes sound from the chip: the live device, WAV and
// FLAC files, at the chip's rate or resampled.
//
// The chip's DAC word is a signed 16-bit value; its accumulator saturates at +-32767, which nine
// carriers at full level and in phase exceed (9 x 4084). Output samples are the chip's values
// halved (-6.02 dB), so even a saturated chip peaks at 16383 and the resampler's overshoot on
// such a square-edged signal has 6 dB of room: nothing after the chip ever clips.
#pragma once
#include <cstddef>
#include <cstdint>

namespace audio {

// Output value = chip value >> kOutputShift (an exact, deterministic halving).
inline constexpr int kOutputShift = 1;
inline constexpr double kOutputGain = 1.0 / (1 << kOutputShift);

constexpr std::int16_t output_sample(std::int16_t chip) {
    return static_cast<std::int16_t>(chip >> kOutputShift);
}

inline void to_output_level(const std::int16_t* chip, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = output_sample(chip[i]);
}

}  // namespace audio
