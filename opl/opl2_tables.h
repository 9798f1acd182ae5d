// The chip's fixed tables. The log-sine and exponent ROMs are computed from their definitions
// (quarter-wave log2 of the sine and the fractional power of two, both in 1/256 units); the
// multiplier and key-scale ROMs are short and given as the chip holds them.
#pragma once
#include <array>
#include <cstdint>

namespace opl {

struct Opl2Tables {
    // -log2(sin((i + 0.5) * pi / 512)) * 256, rounded: the attenuation of a quarter sine wave.
    std::array<std::uint16_t, 256> log_sine;
    // (2^(i / 256) - 1) * 1024, rounded: the fraction of the linear value, leading one implied.
    std::array<std::uint16_t, 256> exponent;
};

// Computed once, on first use.
const Opl2Tables& opl2_tables();

// Frequency multiplier in halves: MULTI 0 is x0.5, 11 is x10, 13 is x12, 15 is x15.
inline constexpr std::array<std::uint8_t, 16> kMultiplierHalves = {1,  2,  4,  6,  8,  10, 12, 14,
                                                                   16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale attenuation by the top four F-number bits at block 8, in 0.75 dB units / 4.
inline constexpr std::array<std::uint8_t, 16> kKeyScaleLevel = {0,  32, 40, 45, 48, 51, 53, 55,
                                                                56, 58, 59, 60, 61, 62, 63, 64};

}  // namespace opl
