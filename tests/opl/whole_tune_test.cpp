// The demo tunes played whole through every output loop the CPU runs: the register writes the
// driver makes for a tune, rendered at the chip's rate, give the scalar loops' samples on the
// wide loops too, over minutes of music (envelope counter wraps, every channel and rhythm mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "opl/register_stream.h"
#include "player/player.h"
#include "tests/opl/wide_paths.h"

namespace {

constexpr int kDemoTunes = 5;

// The tune's writes at the samples the chip takes them, and two seconds of its release after.
opl::RegisterStream demo_tune_stream(int tune) {
    player::Rig rig;
    rig.load_block_file(DEMO_BLOCK_PATH);
    rig.chip().set_synthesis(false);  // only the writes are wanted here
    opl::RegisterStream stream;
    player::RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
        stream.writes.push_back({player::chip_samples_until(t), reg, value});
    });
    rig.bus().add_observer(tap);
    const auto outcome = player::play_tune(rig, player::PlayRequest{.tune = static_cast<std::uint8_t>(tune)}, nullptr);
    rig.bus().remove_observer(tap);
    EXPECT_EQ(outcome.how, player::PlayEnd::finished);
    stream.length = player::chip_samples_until(outcome.end_time) + 2 * 49'716;
    return stream;
}

class DemoTune : public ::testing::TestWithParam<int> {};

TEST_P(DemoTune, EveryOutputLoopGivesTheScalarSamples) {
    const opl::RegisterStream stream = demo_tune_stream(GetParam());
    ASSERT_GT(stream.length, 20u * 49'716) << "the demo tunes run longer than the envelope counter's wrap";
    const auto scalar = opl_test::render_on_path(stream, opl::wide::Path::scalar);
    ASSERT_GT(std::count_if(scalar.begin(), scalar.end(), [](std::int16_t v) { return v > 2000 || v < -2000; }), 49'716)
        << "the tune sounds";
    const int compared = opl_test::expect_wide_paths_give(stream, scalar, "demo tune " + std::to_string(GetParam()));
    if (compared == 0) GTEST_SKIP() << "no wide loops on this CPU";
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoTune, ::testing::Range(0, kDemoTunes));

}  // namespace
