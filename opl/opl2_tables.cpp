#include "opl/opl2_tables.h"

#include <cmath>
#include <numbers>

namespace opl {

namespace {

std::uint8_t envelope_shift(unsigned rate, unsigned tick_rank, bool odd_sample, unsigned counter_low) {
    if (rate < 4) return 0;  // a rate register of 0: the stage holds
    const unsigned hi = rate >> 2, lo = rate & 3;
    if (hi < 12) {
        // Slow rates step on odd samples only, when the global tick's rank reaches the rate.
        if (!odd_sample) return 0;
        switch (hi + tick_rank) {
        case 12: return 1;
        case 13: return static_cast<std::uint8_t>((lo >> 1) & 1);
        case 14: return static_cast<std::uint8_t>(lo & 1);
        default: return 0;
        }
    }
    unsigned shift = (hi & 3) + kFastRateSteps[lo][counter_low];
    if (shift & 4) shift = 3;
    if (shift == 0) shift = odd_sample ? 1 : 0;
    return static_cast<std::uint8_t>(shift);
}

Opl2Tables compute() {
    Opl2Tables t{};
    for (int i = 0; i < 256; ++i) {
        const double angle = (i + 0.5) * std::numbers::pi / 512.0;
        t.log_sine[i] = static_cast<std::uint16_t>(std::lround(-std::log2(std::sin(angle)) * 256.0));
        t.exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    constexpr std::uint16_t kSilent = 0x1000, kNegative = 0x8000;
    for (unsigned phase = 0; phase < 1024; ++phase) {
        const unsigned quarter = (phase & 0x100) ? (~phase & 0xFF) : (phase & 0xFF);
        const std::uint16_t sine = t.log_sine[quarter];
        const bool second_half = phase & 0x200;
        t.wave_log[0][phase] = static_cast<std::uint16_t>(sine | (second_half ? kNegative : 0));
        t.wave_log[1][phase] = second_half ? kSilent : sine;
        t.wave_log[2][phase] = sine;
        t.wave_log[3][phase] = (phase & 0x100) ? kSilent : t.log_sine[phase & 0xFF];
    }
    for (unsigned level = 0; level < 0x2000; ++level) {
        const unsigned linear = (t.exponent[(level & 0xFF) ^ 0xFF] | 0x400u) << 1;
        t.magnitude[level] = static_cast<std::uint16_t>(linear >> (level >> 8));
    }
    for (unsigned wave = 0; wave < 4; ++wave) {
        for (unsigned phase = 0; phase < 1024; ++phase) {
            const std::uint16_t w = t.wave_log[wave][phase];
            t.wave_level[wave][phase] = static_cast<std::uint16_t>((w & 0x7FFFu) | ((w & kNegative) ? Opl2Tables::kNegativeLevel : 0u));
        }
    }
    for (unsigned level = 0; level < 0x2000; ++level) {
        t.output_of_level[level] = static_cast<std::int16_t>(t.magnitude[level]);
        t.output_of_level[Opl2Tables::kNegativeLevel + level] = static_cast<std::int16_t>(~t.magnitude[level]);
    }
    for (unsigned rank = 0; rank < 14; ++rank) {
        for (unsigned odd = 0; odd < 2; ++odd) {
            for (unsigned low = 0; low < 4; ++low) {
                auto& row = t.eg_shift[eg_timing_index(rank, odd, low)];
                for (unsigned rate = 0; rate < 64; ++rate) row[rate] = envelope_shift(rate, rank, odd, low);
            }
        }
    }
    for (unsigned bit = 0; bit < 23; ++bit) {
        std::uint32_t n = 1u << bit;
        for (unsigned samples = 0; samples <= 64; ++samples) {
            t.noise_jump[samples][bit] = n;
            for (int step = 0; step < 18; ++step) n = ((n << 1) | (((n >> 22) ^ (n >> 8)) & 1u)) & 0x7FFFFF;
        }
    }
    return t;
}

}  // namespace

const Opl2Tables& opl2_tables() {
    static const Opl2Tables tables = compute();
    return tables;
}

}  // namespace opl
