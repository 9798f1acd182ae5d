#include "formats/imf_writer.h"

#include <gtest/gtest.h>

#include "tests/support/chip_log_reader.h"
#include "tests/support/test_files.h"

namespace {

using formats::ImfType;
using formats::ImfWriter;
using test_support::read_all;

// PIT periods of n ticks of a timer at rate, rounded up so that n ticks have passed.
pc::PitTime ticks(std::uint64_t n, unsigned rate) { return (n * pc::kPitHz + rate - 1) / rate; }

TEST(ImfWriter, EntriesCarryTheWaitAfterEachWriteInBothTypes) {
    for (const unsigned rate : {560u, 700u}) {
        for (const ImfType type : {ImfType::type0, ImfType::type1}) {
            SCOPED_TRACE(std::to_string(rate) + (type == ImfType::type0 ? " type 0" : " type 1"));
            const auto path = test_support::temp_dir() / "a.imf";
            ImfWriter w(path, rate, type);
            w.write(0xBD, 0x20, ticks(2, rate));  // two ticks in: the empty first entry waits for it
            w.write(0xA0, 0x41, ticks(2, rate));
            w.write(0x00, 0x99, ticks(3, rate));  // no such register: left out
            w.write(0xB0, 0x32, ticks(7, rate));
            const int written = w.finish(ticks(10, rate), {"Night Loop", "", "Tune 5 of DEMO.BLK"});
            EXPECT_EQ(written, type == ImfType::type0 ? 0 : 1);

            const auto b = read_all(path);
            const std::vector<std::uint8_t> entries = {0,    0,    2, 0, 0xBD, 0x20, 0, 0,
                                                       0xA0, 0x41, 5, 0, 0xB0, 0x32, 3, 0};
            const std::size_t at = type == ImfType::type1 ? 2 : 0;
            ASSERT_GE(b.size(), at + entries.size());
            EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + static_cast<long>(at),
                                                b.begin() + static_cast<long>(at + entries.size())),
                      entries);
            const auto log = test_support::read_imf(b, rate);
            EXPECT_EQ(log.imf_type, written);
            EXPECT_DOUBLE_EQ(test_support::log_seconds(log), 10.0 / rate);
            if (type == ImfType::type1) {
                EXPECT_EQ(b[0] | b[1] << 8, static_cast<int>(entries.size()));
                EXPECT_EQ(log.names, (std::vector<std::string>{"Night Loop", "", "Tune 5 of DEMO.BLK", "tuneblk"}));
            } else {
                EXPECT_EQ(b.size(), entries.size());  // nothing but the entries
            }
        }
    }
}

TEST(ImfWriter, LongWaitsSpillIntoEmptyEntriesAndTheTypeFollowsTheSize) {
    const auto dir = test_support::temp_dir();
    {
        // 200 s of silence at 560 Hz: 112,000 ticks, more than one 16-bit wait holds.
        ImfWriter w(dir / "long.imf", 560, ImfType::automatic);
        w.write(0xB0, 0x20, 0);
        w.finish(ticks(112'000, 560), {});
        const auto log = test_support::read_imf(read_all(dir / "long.imf"), 560);
        EXPECT_DOUBLE_EQ(test_support::log_seconds(log), 200.0);
    }
    // 16,384 writes are 65,540 bytes with the empty first entry: past a type 1 file's length word.
    auto fill = [](ImfWriter& w) {
        for (unsigned k = 0; k < 16'384; ++k) w.write(0xA0, static_cast<std::uint8_t>(k), ticks(k, 700));
        return w.finish(ticks(16'384, 700), {"x", "", ""});
    };
    ImfWriter automatic(dir / "big.imf", 700, ImfType::automatic);
    EXPECT_EQ(fill(automatic), 0);
    const auto log = test_support::read_imf(read_all(dir / "big.imf"), 700);
    EXPECT_EQ(log.imf_type, 0);
    EXPECT_EQ(log.steps.size(), 2u * 16'384 + 1);  // each write and its wait, and the first entry (no wait)
    ImfWriter type1(dir / "big1.imf", 700, ImfType::type1);
    EXPECT_THROW(fill(type1), formats::ImfTooLong);
    EXPECT_FALSE(std::filesystem::exists(dir / "big1.imf"));
}

}  // namespace
