// The chip's output word as the YM3014B DAC receives it: the clamped sum of one sample's
// operators in floating point, a 10-bit offset-binary mantissa and a 3-bit exponent (1..7).
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>

namespace opl {

// Bits 0-9 mantissa (bit 9 set for values >= 0), bits 10-12 exponent.
using DacWord = std::uint16_t;

constexpr std::int32_t clamp_accumulator(std::int32_t sum) {
    return sum < -32768 ? -32768 : (sum > 32767 ? 32767 : sum);
}

// Exponent of the word that carries v (already clamped): the number of significant bits
// beyond the mantissa's nine, plus one.
constexpr unsigned dac_exponent(std::int32_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v >= 0 ? v : ~v);
    const int e = std::bit_width(u) - 8;
    return static_cast<unsigned>(e < 1 ? 1 : (e > 7 ? 7 : e));
}

constexpr DacWord dac_word(std::int32_t sum) {
    const std::int32_t v = clamp_accumulator(sum);
    const unsigned e = dac_exponent(v);
    const std::int32_t mantissa = (v >> (e - 1)) + 512;
    return static_cast<DacWord>((e << 10) | static_cast<unsigned>(mantissa));
}

// The linear value the DAC converts, without its half-LSB analogue offset.
constexpr std::int16_t dac_value(DacWord word) {
    const std::int32_t mantissa = static_cast<std::int32_t>(word & 0x3FF) - 512;
    const unsigned e = (word >> 10) & 7;
    return static_cast<std::int16_t>(mantissa * (1 << (e - 1)));
}

// The linear value straight from the accumulator: floor to the word's resolution.
constexpr std::int16_t dac_value_of_sum(std::int32_t sum) {
    const std::int32_t v = clamp_accumulator(sum);
    const unsigned shift = dac_exponent(v) - 1;
    return static_cast<std::int16_t>((v >> shift) * (1 << shift));
}

// The same for a run of sums, written so that compilers make a vector loop of it: dropping the
// bits below the word's resolution is clearing them (the floor of a two's complement value),
// and the exponents' thresholds nest, so the mask of those bits is an OR of compares.
inline void dac_values_of_sums(const std::int32_t* __restrict sums, std::int16_t* __restrict out, int n) {
    for (int k = 0; k < n; ++k) {
        const std::int32_t v = std::min(std::max(sums[k], -32768), 32767);
        const std::int32_t u = v ^ (v >> 31);
        // (t - 1 - u) >> 31 is all ones where u >= t.
        const std::int32_t below = (((511 - u) >> 31) & 1) | (((1023 - u) >> 31) & 2) | (((2047 - u) >> 31) & 4) |
                                   (((4095 - u) >> 31) & 8) | (((8191 - u) >> 31) & 16) | (((16383 - u) >> 31) & 32);
        out[k] = static_cast<std::int16_t>(v & ~below);
    }
}

}  // namespace opl
