// The demo tunes played whole through every output loop the CPU runs: the register writes the
// driver makes for a tune, rendered at the chip's rate, give the scalar loops' samples on the
// wide loops too, over minutes of music (envelope counter wraps, every channel and rhythm mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "opl/register_stream.h"
#include "player/play_tune.h"
#include "player/rig.h"

namespace {

constexpr int kDemoTunes = 5;

// The tune's writes at the samples the chip takes them, and two seconds of its release after.
opl::RegisterStream demo_tune_stream(int tune) {
    tuneblk::Rig rig;
    rig.load_block_file(DEMO_BLOCK_PATH);
    rig.chip().set_synthesis(false);  // only the writes are wanted here
    opl::RegisterStream stream;
    const auto sample_of = [](pc::PitTime t) { return (t + pc::kPitPeriodsPerChipSample - 1) / pc::kPitPeriodsPerChipSample; };
    tuneblk::RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
        stream.writes.push_back({sample_of(t), reg, value});
    });
    rig.bus().add_observer(tap);
    const auto outcome = tuneblk::play_tune(rig, tuneblk::PlayRequest{.tune = static_cast<std::uint8_t>(tune)}, nullptr);
    rig.bus().remove_observer(tap);
    EXPECT_EQ(outcome.how, tuneblk::PlayEnd::finished);
    stream.length = sample_of(outcome.end_time) + 2 * 49'716;
    return stream;
}

class DemoTune : public ::testing::TestWithParam<int> {};

TEST_P(DemoTune, EveryOutputLoopGivesTheScalarSamples) {
    const opl::RegisterStream stream = demo_tune_stream(GetParam());
    ASSERT_GT(stream.length, 20u * 49'716) << "the demo tunes run longer than the envelope counter's wrap";
    const auto render = [&](opl::wide::Path path) {
        opl::Opl2Synth synth;
        std::vector<std::int16_t> out;
        if (!synth.use_path(path)) return out;
        out.resize(stream.length);
        opl::render_register_stream(stream, synth, out.data());
        return out;
    };
    const auto scalar = render(opl::wide::Path::scalar);
    ASSERT_GT(std::count_if(scalar.begin(), scalar.end(), [](std::int16_t v) { return v > 2000 || v < -2000; }), 49'716)
        << "the tune sounds";
    int compared = 0;
    for (const auto path : {opl::wide::Path::avx2, opl::wide::Path::avx512}) {
        const auto wide = render(path);
        if (wide.empty()) continue;  // not on this CPU
        ++compared;
        const auto diff = std::mismatch(wide.begin(), wide.end(), scalar.begin());
        EXPECT_TRUE(diff.first == wide.end()) << "path " << static_cast<int>(path) << " parts from the scalar loops at sample "
                                              << (diff.first - wide.begin()) << " of " << wide.size();
    }
    if (compared == 0) GTEST_SKIP() << "no wide loops on this CPU";
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoTune, ::testing::Range(0, kDemoTunes));

}  // namespace
