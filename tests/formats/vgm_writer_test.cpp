#include "formats/vgm_writer.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

using formats::VgmWriter;
using test_support::read_all;
using test_support::u32;

constexpr pc::PitTime kTick = pc::kPitPeriodsPerDriverTick;

TEST(VgmWriter, HeaderAndCommandStream) {
    const auto path = test_support::temp_dir() / "a.vgm";
    {
        VgmWriter w(path);
        w.write(0x01, 0x20, 0);
        w.write(0xA0, 0x41, 10 * pc::kPitHz / 44100 + 5);  // 10 samples later: a short wait
        w.write(0xB0, 0x32, pc::kPitHz);                    // one second
        formats::VgmTags tags;
        tags.track = "Tune 3";
        tags.game = "SONGS.BLK";
        w.finish(2 * pc::kPitHz, tags);
    }
    const auto b = read_all(path);
    ASSERT_GE(b.size(), 0x80u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Vgm ");
    EXPECT_EQ(u32(b, 0x04), b.size() - 4);
    EXPECT_EQ(u32(b, 0x08), 0x151u);
    EXPECT_EQ(u32(b, 0x50), 3'579'545u);
    EXPECT_EQ(u32(b, 0x34) + 0x34, 0x80u);
    EXPECT_EQ(u32(b, 0x18), 88200u);  // total samples
    EXPECT_EQ(u32(b, 0x1C), 0u);             // no loop
    EXPECT_EQ(u32(b, 0x20), 0u);
    // Waits of 10 samples (0x79), 44100 - 10 = 0xAC3A, and a second more, 0xAC44.
    const std::vector<std::uint8_t> stream = {0x5A, 0x01, 0x20, 0x79, 0x5A, 0xA0, 0x41, 0x61, 0x3A, 0xAC,
                                              0x5A, 0xB0, 0x32, 0x61, 0x44, 0xAC, 0x66};
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 0x80, b.begin() + 0x80 + static_cast<long>(stream.size())), stream);

    const std::size_t gd3 = 0x14 + u32(b, 0x14);
    ASSERT_EQ(gd3, 0x80 + stream.size());
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(gd3), b.begin() + static_cast<long>(gd3) + 4), "Gd3 ");
    EXPECT_EQ(u32(b, gd3 + 4), 0x100u);
    EXPECT_EQ(gd3 + 12 + u32(b, gd3 + 8), b.size());
    // First field: "Tune 3" in UTF-16LE; the game name comes after the empty Japanese title.
    std::string track;
    for (std::size_t i = gd3 + 12; b[i] || b[i + 1]; i += 2) track += static_cast<char>(b[i]);
    EXPECT_EQ(track, "Tune 3");
    const std::size_t game = gd3 + 12 + 2 * (track.size() + 1) + 2;
    EXPECT_EQ(b[game], 'S');
    EXPECT_EQ(b[game + 2], 'O');
}

TEST(VgmWriter, WaitsFollowAbsoluteTimeWithoutDrift) {
    // A write every driver tick for ten minutes: 994.3 samples apart, which no whole wait is.
    const auto path = test_support::temp_dir() / "b.vgm";
    constexpr std::uint64_t kTicks = 30'000;
    {
        VgmWriter w(path);
        for (std::uint64_t k = 1; k <= kTicks; ++k) w.write(0xB0, static_cast<std::uint8_t>(k), k * kTick);
        w.finish(kTicks * kTick, {});
    }
    const auto b = read_all(path);
    EXPECT_EQ(u32(b, 0x18), kTicks * kTick * 44100 / pc::kPitHz);
    // Every write sits at the floor of its exact sample time.
    const auto writes = test_support::vgm_commands(b);
    std::uint64_t k = 0;
    for (const auto& w : writes) {
        ++k;
        ASSERT_EQ(w.sample, VgmWriter::samples_at(k * kTick)) << "write " << k;
    }
    EXPECT_EQ(k, kTicks);
}

TEST(VgmWriter, LoopOffsetAndLengthAtTheMark) {
    const auto path = test_support::temp_dir() / "c.vgm";
    {
        VgmWriter w(path);
        w.write(0x20, 0x01, 0);
        w.mark_loop(5 * kTick);
        w.write(0x20, 0x02, 6 * kTick);
        w.finish(10 * kTick, {});
    }
    const auto b = read_all(path);
    const std::size_t loop = 0x1C + u32(b, 0x1C);
    // The loop starts after the wait to the mark (4410 samples), on the wait to the second
    // write: 5292 - 4410 = 882 samples, the one-byte 0x63.
    EXPECT_EQ(loop, 0x80u + 3 + 3);
    EXPECT_EQ(b[loop], 0x63);
    EXPECT_EQ(u32(b, 0x20), u32(b, 0x18) - VgmWriter::samples_at(5 * kTick));
}

// The GD3 text of a name that is not UTF-8: one U+FFFD for each bad byte, nothing else lost.
TEST(VgmWriter, ANameThatIsNotUtf8KeepsEveryOtherCharacter) {
    const auto path = test_support::temp_dir() / "t.vgm";
    {
        VgmWriter w(path);
        // A Latin-1 e-acute before the dot, a cut-off three-byte sequence, and a real U+00E9.
        formats::VgmTags tags;
        tags.track = "caf\xE9.blk|\xE2\x82|\xC3\xA9";
        w.finish(0, tags);
    }
    const auto b = read_all(path);
    const std::size_t gd3 = 0x14 + u32(b, 0x14);
    std::vector<std::uint16_t> units;
    for (std::size_t i = gd3 + 12; b[i] || b[i + 1]; i += 2) units.push_back(static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8)));
    const std::vector<std::uint16_t> want = {'c', 'a', 'f', 0xFFFD, '.', 'b', 'l', 'k', '|', 0xFFFD, 0xFFFD, '|', 0xE9};
    EXPECT_EQ(units, want);
}

}  // namespace
