#include "player/render_audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/midi_images.h"

namespace {

using namespace player;
using namespace test_support;
using namespace test_support;

constexpr pc::PitTime kTick = pc::kPitPeriodsPerDriverTick;

// The one-note tune at division 96 and the start tempo: tick_factor 5182. The first tick
// dispatches the meta event; 48 MIDI ticks are 10 + 27725/65536 driver ticks, so the note starts
// on tick 11; 96 more are 20 + 55452/65536, which with the carried fraction gives 21 whole ticks:
// the note ends, and with it the tune, on tick 32.
constexpr std::uint64_t kOnsetTick = 11;
constexpr std::uint64_t kEndTick = 32;

std::vector<std::int16_t> read_wav(const std::filesystem::path& p, SF_INFO& info) {
    info = {};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    std::vector<std::int16_t> s(static_cast<std::size_t>(info.frames));
    if (f) {
        sf_read_short(f, s.data(), info.frames);
        sf_close(f);
    }
    return s;
}

struct Rendered {
    RenderReport report;
    std::vector<pc::PitTime> key_ons;
    std::vector<std::int16_t> samples;
    SF_INFO info{};
};

Rendered render(const RenderSettings& s, const char* name = "t.wav") {
    Rig rig;
    rig.load_block_bytes(block({midi({one_note_track()})}));
    Rendered r;
    RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
        if (reg == 0xB0 && (value & 0x20)) r.key_ons.push_back(t);
    });
    rig.bus().add_observer(tap);
    const auto path = temp_dir() / name;
    r.report = render_tune(rig, s, path, audio::FileKind::wav);
    rig.bus().remove_observer(tap);
    r.samples = read_wav(path, r.info);
    return r;
}

TEST(RenderTune, LengthAndOnsetFollowTheTickArithmetic) {
    RenderSettings s;
    s.tail_seconds = 0;
    const Rendered r = render(s);
    EXPECT_EQ(r.report.outcome.how, PlayEnd::finished);
    EXPECT_EQ(r.report.outcome.end_tick, kEndTick);
    EXPECT_EQ(r.info.samplerate, 49716);
    EXPECT_EQ(r.info.channels, 1);
    // 32 ticks of 23,864 periods at one sample per 24: 31,818.67, so 31,819 samples.
    EXPECT_EQ(r.samples.size(), 31'819u);
    ASSERT_EQ(r.key_ons.size(), 1u);
    EXPECT_GE(r.key_ons[0], kOnsetTick * kTick);
    EXPECT_LT(r.key_ons[0], kOnsetTick * kTick + 200);  // within the tick's own bus accesses

    // Where the chip makes sound, nothing sounds before the key-on and the note is heard at once.
    std::size_t first = 0;
    while (first < r.samples.size() && std::abs(r.samples[first]) <= 4) ++first;
    if (first == r.samples.size()) GTEST_SKIP() << "the chip is silent in this build; timing checked on registers";
    EXPECT_GE(first, chip_samples_until(r.key_ons[0]) - 1);
    EXPECT_LT(first, chip_samples_until(r.key_ons[0]) + 100);
}

TEST(RenderTune, RepeatingTuneStopsAfterItsPlays) {
    RenderSettings s;
    s.tail_seconds = 0;
    s.play.repeat = true;
    s.play.plays = 3;
    const Rendered r = render(s);
    EXPECT_EQ(r.report.outcome.how, PlayEnd::plays_done);
    // Each restart comes in the tick the previous play finished; its first events one tick later.
    EXPECT_EQ(r.report.outcome.restarts,
              (std::vector<pc::PitTime>{kEndTick * kTick, 2 * kEndTick * kTick, 3 * kEndTick * kTick}));
    ASSERT_EQ(r.key_ons.size(), 3u);
    EXPECT_EQ(r.key_ons[1] - r.key_ons[0], kEndTick * kTick);
    EXPECT_EQ(r.samples.size(), chip_samples_until(3 * kEndTick * kTick));
}

TEST(RenderTune, TailAndLimits) {
    RenderSettings s;  // default tail: 2 s at most, cut where the release has died away
    const Rendered tail = render(s, "tail.wav");
    EXPECT_GE(tail.samples.size(), 31'819u);
    EXPECT_LE(tail.samples.size(), 31'819u + static_cast<std::uint64_t>(2 * kChipRate) + 1);

    s.play.limit = pc::kPitHz / 4;  // --seconds 0.25, before the tune ends
    const Rendered cut = render(s, "cut.wav");
    EXPECT_EQ(cut.report.outcome.how, PlayEnd::limit);
    EXPECT_EQ(cut.samples.size(), chip_samples_until(pc::kPitHz / 4));

    RenderSettings r44;
    r44.tail_seconds = 0;
    r44.rate = 44'100;
    const Rendered resampled = render(r44, "r44.wav");
    EXPECT_EQ(resampled.info.samplerate, 44'100);
    const double expect = 31'819.0 * 44'100 / kChipRate;
    EXPECT_NEAR(static_cast<double>(resampled.samples.size()), expect, 2.0);
    // The resampler adds no dither, so a resampled render is the same file every time.
    EXPECT_EQ(render(r44, "r44-again.wav").samples, resampled.samples);
}

}  // namespace
