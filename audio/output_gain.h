// A gain on top of the one output level (output_level.h), for a user who wants a louder or
// quieter file or device: --gain DB, or what --normalize works out. Samples that the gain would
// push past full scale saturate and are counted, so the program can say so.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace audio {

inline double gain_factor(double db) { return std::pow(10.0, db / 20.0); }

// Multiplies in place; returns how many samples saturated.
inline std::size_t apply_gain(std::int16_t* samples, std::size_t count, double factor) {
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::round(samples[i] * factor);
        if (v > 32767.0 || v < -32768.0) ++clipped;
        samples[i] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
    }
    return clipped;
}

}  // namespace audio
