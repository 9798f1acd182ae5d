#include "tests/driver/driver_fixture.h"

namespace driver_test {
namespace {

using ReaderTest = DriverFixture;

TEST_F(ReaderTest, PackedByteComesFromTheDictionaryEntryOfItsCodeByte) {
    Bytes tune(520, 0);
    tune[0] = 0x43;
    tune[1 + 2 * 5] = 0x4D;
    tune[2 + 2 * 5] = 0x54;
    tune[513] = 5;
    const auto& s = slot_reading(tune);
    EXPECT_EQ(music.GET_BYTE_BX(s, 0), 0x4D);
    EXPECT_EQ(music.GET_BYTE_BX(s, 1), 0x54);
}

TEST_F(ReaderTest, PackedWordAtAnOddPositionStraddlesTwoCodeBytes) {
    Bytes tune(520, 0);
    tune[0] = 0x63;
    tune[1 + 2 * 7] = 0x11, tune[2 + 2 * 7] = 0x22;
    tune[1 + 2 * 9] = 0x33, tune[2 + 2 * 9] = 0x44;
    tune[513] = 7, tune[514] = 9;
    const auto& s = slot_reading(tune);
    EXPECT_EQ(music.GET_WORD(s, 1), 0x2233);
    EXPECT_EQ(music.GET_LONG(s, 0), 0x11223344u);
}

// The same image, plain and packed both ways, reads the same header through the reader.
TEST_F(ReaderTest, HeaderReadsAlikePlainAndPacked) {
    const Bytes image = smf({track({{0, {0x90, 60, 100}}}), track({})}, 480, 6);
    for (const Bytes& tune : {image, pack(image, 0x43), pack(image, 0x63)}) {
        auto& s = slot_reading(tune);
        const std::uint16_t start = s.packing == 0x63 ? 1 : 0;
        SCOPED_TRACE(static_cast<int>(s.packing));
        EXPECT_EQ(music.GET_LONG(s, start), 0x4D546864u);  // "MThd"
        EXPECT_EQ(music.GET_LONG(s, static_cast<std::uint16_t>(start + 4)), 6u);
        EXPECT_EQ(music.GET_WORD(s, static_cast<std::uint16_t>(start + 10)), 2);
        EXPECT_EQ(music.GET_WORD(s, static_cast<std::uint16_t>(start + 12)), 480);
    }
}

TEST_F(ReaderTest, VariableLengthQuantities) {
    struct Case {
        Bytes bytes;
        std::uint32_t value;
        std::uint16_t advance;
    };
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x81, 0x00}, 128, 2},
        {{0x81, 0x80, 0x00}, 16384, 3},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1, 6},
    };
    for (const Case& c : cases) {
        auto& s = slot_reading(cat({Bytes{0x00, 0x00}, c.bytes}));
        s.track_pos[0] = 2;
        EXPECT_EQ(music.GET_LENGTH(s), c.value);
        EXPECT_EQ(s.track_pos[0], 2 + c.advance);
    }
}

TEST_F(ReaderTest, EndlessQuantityStopsAfterOneRoundOfTheSegment) {
    std::fill(memory.data() + kSegment * 16, memory.data() + kSegment * 16 + 0x10000, std::uint8_t{0xFF});
    auto& s = slot(0);
    s = driver::TuneSlot{};
    s.data_segment = kSegment;
    s.cur_pos_ptr = &s.track_pos[0];
    s.track_pos[0] = 0x1234;
    EXPECT_EQ(music.GET_LENGTH(s), 0xFFFFFFFFu);
    EXPECT_EQ(s.track_pos[0], 0x1234);
}

TEST_F(ReaderTest, FetchesWrapWithinTheTunesSegment) {
    memory.write8({kSegment, 0xFFFF}, 0xAB);
    memory.write8({kSegment, 0x0000}, 0xCD);
    memory.write8({kSegment + 0x1000, 0x0000}, 0xEE);  // the byte after the segment: never read
    auto& s = slot(0);
    s = driver::TuneSlot{};
    s.data_segment = kSegment;
    s.data_offset = 0xFFF0;
    EXPECT_EQ(music.GET_WORD(s, 0x000F), 0xABCD);
}

TEST_F(ReaderTest, ReadingNeverWritesTheBlock) {
    const Bytes image = smf({track({{0, {0x90, 60, 100}}, {10, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}})});
    load_and_init(block({pack(image, 0x63)}));
    const Bytes before(memory.data() + kSegment * 16, memory.data() + kSegment * 16 + 0x10000);
    ASSERT_TRUE(music.START_TUNE(0, 0));
    for (int i = 0; i < 200; ++i) music.UPDATE_TUNE();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), memory.data() + kSegment * 16));
}

}  // namespace
}  // namespace driver_test
