// Takes the chip's DC away as a sound card's output coupling capacitor does: a first-order
// high-pass, H(z) = (1 - 1/z) / (1 - r/z), with its corner at kDcBlockCornerHz. Carriers with
// half-sine and other one-sided waves leave the chip with a large offset that the card never
// passes on; it costs headroom (true peak) without adding loudness.
//
// It works on the output level (output_level.h), before any gain or resampling, and keeps its
// state in itself: one blocker per stream, nothing allocated.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace audio {

inline constexpr double kDcBlockCornerHz = 10.0;

class DcBlocker {
public:
    explicit DcBlocker(double rate, double corner_hz = kDcBlockCornerHz)
        : pole_(std::exp(-2.0 * 3.14159265358979323846 * corner_hz / rate)) {}

    // Filters in place; the output saturates at full scale (only a full-scale square wave
    // swinging through its offset comes near it).
    void process(std::int16_t* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const double x = samples[i];
            out_ = pole_ * (out_ + x - in_);
            in_ = x;
            const double v = std::round(out_);
            samples[i] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
        }
    }

    // Forgets the past, as after a jump in the stream (a seek): the next sample starts it again.
    void reset() { in_ = out_ = 0.0; }

private:
    double pole_;
    double in_ = 0.0;   // the last input
    double out_ = 0.0;  // the last output, unrounded
};

}  // namespace audio
