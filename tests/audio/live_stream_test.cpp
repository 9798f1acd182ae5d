// The live queue between the chip and the device's callback: how much the resampler holds back
// (all of it is latency from a key to its sound), where a chip sample comes out, and what
// counts as an underrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/live_stream.h"

namespace {

constexpr double kChipRate = 1193182.0 / 24;  // one chip sample every 24 PIT periods
constexpr std::uint32_t kDeviceRate = 48000;

TEST(LiveStream, ResamplerHoldsBackLessThanTwoMilliseconds) {
    audio::LiveStream stream(kChipRate, kDeviceRate, 1 << 16);
    EXPECT_LT(stream.resampler_holdback_frames(), kDeviceRate / 500);
    EXPECT_LT(stream.resampler_delay_frames(), 8u);
}

// An impulse at chip sample s peaks at frame_of_chip_sample(s): the latency probes and the
// clock's lead rely on it.
TEST(LiveStream, ChipSampleComesOutAtItsFrame) {
    audio::LiveStream stream(kChipRate, kDeviceRate, 1 << 16);
    constexpr std::uint64_t kAt = 5000;
    std::vector<std::int16_t> in(20000, 0);
    in[kAt] = 16000;
    for (std::size_t i = 0; i < in.size(); i += 24) stream.push(in.data() + i, std::min<std::size_t>(24, in.size() - i));
    stream.arm();
    std::vector<float> out(stream.queued_total());
    stream.pull(out.data(), out.size());
    const auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_NEAR(static_cast<double>(peak - out.begin()), static_cast<double>(stream.frame_of_chip_sample(kAt)), 1.0);
}

TEST(LiveStream, ShortQueueIsAnUnderrunOnlyWhileArmedAndNotEnded) {
    audio::LiveStream stream(kChipRate, kDeviceRate, 1 << 16);
    std::vector<float> out(256, 1.0f);
    stream.pull(out.data(), out.size());
    EXPECT_EQ(stream.stats().underruns, 0u) << "before arming the callback plays silence";
    EXPECT_EQ(out[0], 0.0f);
    stream.arm();
    stream.pull(out.data(), out.size());
    EXPECT_EQ(stream.stats().underruns, 1u);
    EXPECT_EQ(stream.stats().short_frames, 256u);
    EXPECT_EQ(stream.played_frames(), 0u) << "silence is not demand";
    stream.end();
    stream.pull(out.data(), out.size());
    EXPECT_EQ(stream.stats().underruns, 1u);
}

}  // namespace
