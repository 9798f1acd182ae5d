// The chip's fixed tables. The log-sine and exponent ROMs are computed from their definitions
// (quarter-wave log2 of the sine and the fractional power of two, both in 1/256 units); the
// multiplier and key-scale ROMs are short and given as the chip holds them. The rest are
// lookups derived from those, built once so that the sample loop only indexes.
#pragma once
#include <array>
#include <cstdint>

namespace opl {

// Frequency multiplier in halves: MULTI 0 is x0.5, 11 is x10, 13 is x12, 15 is x15.
inline constexpr std::array<std::uint8_t, 16> kMultiplierHalves = {1,  2,  4,  6,  8,  10, 12, 14,
                                                                   16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale attenuation ROM, indexed by the top four F-number bits (in envelope units / 4);
// every octave below block 8 takes 8 from it.
inline constexpr std::array<std::uint8_t, 16> kKeyScaleLevel = {0,  32, 40, 45, 48, 51, 53, 55,
                                                                56, 58, 59, 60, 61, 62, 63, 64};

// Which step pattern the low rate bits select, by the envelope counter's low two bits (rates
// 48-63).
inline constexpr std::array<std::array<std::uint8_t, 4>, 4> kFastRateSteps = {{
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {1, 0, 1, 0},
    {1, 1, 1, 0},
}};

// The envelope generator's global timing, as the operators see it in one sample: which
// envelope tick this is (0 = none) and the counter's low bits. 14 * 2 * 4 combinations.
inline constexpr int kEgTimingStates = 14 * 2 * 4;
constexpr int eg_timing_index(unsigned tick_rank, bool odd_sample, unsigned counter_low) {
    return static_cast<int>((tick_rank * 2 + (odd_sample ? 1u : 0u)) * 4 + counter_low);
}

struct Opl2Tables {
    // -log2(sin((i + 0.5) * pi / 512)) * 256, rounded: the attenuation of a quarter sine wave.
    std::array<std::uint16_t, 256> log_sine;
    // (2^(i / 256) - 1) * 1024, rounded: the fraction of the linear value, leading one implied.
    std::array<std::uint16_t, 256> exponent;

    // Per waveform and 10-bit phase: the log attenuation of the wave (0x1000 where the wave is
    // silent), with bit 15 set where the output is negative.
    std::array<std::array<std::uint16_t, 1024>, 4> wave_log;
    // Linear magnitude of a total log attenuation 0 .. 0x1FFF (wave plus envelope << 3).
    std::array<std::uint16_t, 0x2000> magnitude;
    // The same two as one read each for the scalar loops: wave_level is wave_log with the sign
    // as bit 13 (0x2000) instead of 15, and output_of_level[wave_level + envelope << 3] is the
    // output, negative ones already the one's complement of their magnitude.
    static constexpr unsigned kNegativeLevel = 0x2000;
    std::array<std::array<std::uint16_t, 1024>, 4> wave_level;
    std::array<std::int16_t, 2 * 0x2000> output_of_level;
    // Past the last output: 32-bit gathers of the last element read into it.
    std::int16_t output_padding = 0;
    // Envelope step exponent for an effective rate 0..63 (0 = the stage holds) under each
    // global timing state: 0 = no change this sample, k = a step of 2^(k-1) (decay) or the
    // attack's (~level >> (4 - k)).
    std::array<std::array<std::uint8_t, 64>, kEgTimingStates> eg_shift;
    // The noise generator run n samples (18 n steps) at once, n = 0..64: its steps are linear
    // over GF(2) once the register is not all zero, so the state after them is the XOR of the
    // columns noise_jump[n][i] of the state's set bits i.
    std::array<std::array<std::uint32_t, 23>, 65> noise_jump;
};

// Computed once, on first use.
const Opl2Tables& opl2_tables();

}  // namespace opl
