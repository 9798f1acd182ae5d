#include "formats/dro_writer.h"

#include <gtest/gtest.h>

#include "tests/support/chip_log_reader.h"
#include "tests/support/test_files.h"

namespace {

using formats::DroWriter;
using test_support::read_all;
using test_support::u32;

TEST(DroWriter, HeaderCodemapAndDelays) {
    const auto path = test_support::temp_dir() / "a.dro";
    const pc::PitTime ms = pc::kPitHz / 1000 + 1;  // just over a millisecond of PIT periods
    {
        DroWriter w(path);
        w.write(0xBD, 0x20, 0);
        w.write(0xA0, 0x41, 0);
        w.write(0xBD, 0x30, 3 * ms);     // 3 ms later
        w.write(0xA0, 0x42, 700 * ms);   // 697 ms: a long delay of 2 x 256 and a short one of 185
        w.finish(701 * ms);
    }
    const auto b = read_all(path);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "DBRAWOPL");
    EXPECT_EQ(u32(b, 8), 2u);             // version 2.0
    EXPECT_EQ(b[20], 0);                  // OPL2
    EXPECT_EQ(b[21], 0);
    EXPECT_EQ(b[22], 0);
    EXPECT_EQ(b[23], DroWriter::kShortDelayCode);
    EXPECT_EQ(b[24], DroWriter::kLongDelayCode);
    ASSERT_EQ(b[25], 2);  // registers in order of first use
    EXPECT_EQ(b[26], 0xBD);
    EXPECT_EQ(b[27], 0xA0);
    const std::vector<std::uint8_t> pairs = {0, 0x20, 1, 0x41, 0x7E, 2,    0,    0x30, 0x7F,
                                             1, 0x7E, 184,  1,    0x42, 0x7E, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 28, b.end()), pairs);
    EXPECT_EQ(u32(b, 12), pairs.size() / 2);
    EXPECT_EQ(u32(b, 16), DroWriter::ms_at(701 * ms));
}

TEST(DroWriter, DelaysFollowAbsoluteTimeWithoutDrift) {
    // One write per driver tick (19.9998 ms): rounding each gap alone would lose 0.2 us a tick.
    const auto path = test_support::temp_dir() / "b.dro";
    constexpr std::uint64_t kTicks = 50'000;
    {
        DroWriter w(path);
        for (std::uint64_t k = 1; k <= kTicks; ++k) w.write(0xB0, 0, k * pc::kPitPeriodsPerDriverTick);
        w.finish(kTicks * pc::kPitPeriodsPerDriverTick);
    }
    const auto b = read_all(path);
    std::uint64_t ms = 0, k = 0;
    for (std::size_t i = 27; i + 1 < b.size(); i += 2) {
        if (b[i] == DroWriter::kShortDelayCode) ms += b[i + 1] + 1u;
        else if (b[i] == DroWriter::kLongDelayCode) ms += (b[i + 1] + 1u) * 256;
        else ASSERT_EQ(ms, DroWriter::ms_at(++k * pc::kPitPeriodsPerDriverTick));
    }
    EXPECT_EQ(k, kTicks);
    EXPECT_EQ(u32(b, 16), ms);
    EXPECT_EQ(ms, kTicks * pc::kPitPeriodsPerDriverTick * 1000 / pc::kPitHz);
}

TEST(DroWriter, NamesFollowThePairsWhereTheHeaderCountEnds) {
    const auto path = test_support::temp_dir() / "tag.dro";
    const std::string long_title(60, 'x');
    {
        DroWriter w(path);
        w.write(0xB0, 0x20, 0);
        w.finish(pc::kPitHz, {long_title, "", "Tune 0 of DEMO.BLK; logged by tuneblk"});
    }
    const auto b = read_all(path);
    const auto log = test_support::read_dro(b);
    ASSERT_EQ(log.steps.size(), 3u);  // the write, then 1000 ms as one long wait (3 x 256) and a short one
    EXPECT_EQ(log.header_ms, 1000u);
    EXPECT_DOUBLE_EQ(test_support::log_seconds(log), 1.0);
    // The title is cut to the 39 bytes (and its zero) that readers take; no author, no marker.
    EXPECT_EQ(log.names, (std::vector<std::string>{long_title.substr(0, 39), "Tune 0 of DEMO.BLK; logged by tuneblk"}));
    const std::size_t tag = 26 + b[25] + 2 * u32(b, 12);
    EXPECT_EQ(b[tag + 3 + 39 + 1], 0x1C);
}

}  // namespace
