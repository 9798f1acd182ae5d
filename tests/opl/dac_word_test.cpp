#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "opl/dac_word.h"
#include "opl/opl2_wide.h"

namespace {

TEST(DacWord, KeepsTheTenMostSignificantBitsRoundingDown) {
    struct Case { std::int32_t sum; std::int16_t value; unsigned exponent; };
    const Case cases[] = {
        {0, 0, 1},           {-1, -1, 1},        {511, 511, 1},      {-512, -512, 1},
        {512, 512, 2},       {513, 512, 2},      {-513, -514, 2},    {1023, 1022, 2},
        {1024, 1024, 3},     {16383, 16352, 6},  {16384, 16384, 7},  {32767, 32704, 7},
        {40000, 32704, 7},   {-32768, -32768, 7}, {-90000, -32768, 7},
    };
    for (const Case& c : cases) {
        const opl::DacWord word = opl::dac_word(c.sum);
        EXPECT_EQ(opl::dac_value(word), c.value) << c.sum;
        EXPECT_EQ(opl::dac_value_of_sum(c.sum), c.value) << c.sum;
        EXPECT_EQ(word >> 10, c.exponent) << c.sum;
        // The mantissa is offset binary: its top bit says "not negative".
        EXPECT_EQ((word >> 9) & 1, c.value >= 0 ? 1u : 0u) << c.sum;
    }
}

TEST(DacWord, WordAndDirectValueAgreeOverTheWholeAccumulatorRange) {
    std::vector<std::int32_t> sums;
    for (std::int32_t sum = -70000; sum <= 70000; ++sum) {
        ASSERT_EQ(opl::dac_value(opl::dac_word(sum)), opl::dac_value_of_sum(sum)) << sum;
        sums.push_back(sum);
    }
    // And the run conversion the output loops use.
    std::vector<std::int16_t> values(sums.size());
    opl::dac_values_of_sums(sums.data(), values.data(), static_cast<int>(sums.size()));
    for (std::size_t i = 0; i < sums.size(); ++i) ASSERT_EQ(values[i], opl::dac_value_of_sum(sums[i])) << sums[i];
}

// The wide conversion the synth uses where the CPU has it, in runs of every length up to 64.
TEST(DacWord, WideValuesMatchTheDirectValue) {
    if (!opl::wide::available()) GTEST_SKIP() << "no AVX-512 here";
    std::vector<std::int32_t> sums;
    for (std::int32_t sum = -70000; sum <= 70000; ++sum) sums.push_back(sum);
    std::vector<std::int16_t> values(sums.size());
    for (std::size_t at = 0, run = 1; at < sums.size(); at += run, run = run % 64 + 1) {
        const std::size_t count = std::min(run, sums.size() - at);
        opl::wide::dac_values(sums.data() + at, values.data() + at, static_cast<int>(count));
    }
    for (std::size_t i = 0; i < sums.size(); ++i) ASSERT_EQ(values[i], opl::dac_value_of_sum(sums[i])) << sums[i];
}

}  // namespace
