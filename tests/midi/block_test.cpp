#include <gtest/gtest.h>

#include "formats/block.h"
#include "midi/builder.h"
#include "tests/midi/fixtures.h"

using namespace formats;
using namespace midi;

namespace {

std::vector<uint8_t> sample_image(int notes) {
    midi_test::Midi m;
    for (int i = 0; i < notes; ++i) m.note(static_cast<uint32_t>(i) * 24, 20, 0, 48 + i % 12, 100);
    return build_tune(read_smf(m.bytes()), {}).image;
}

TEST(Block, EveryPackingReadsBackAsTheImage) {
    auto image = sample_image(300);
    for (TunePacking p : {TunePacking::plain, TunePacking::C, TunePacking::c}) {
        auto data = pack_tune(image, p);
        ASSERT_TRUE(data);
        auto block = write_block({*data, image});
        TunePacking seen;
        EXPECT_EQ(block_tune_image(block, 0, &seen), image) << tune_packing_name(p);
        EXPECT_EQ(seen, p);
        EXPECT_EQ(block_tune_image(block, 1), image);
    }
}

TEST(Block, PackedLayoutHasMarkDictionaryAndCodes) {
    const std::vector<uint8_t> image{'M', 'T', 'M', 'T', 'x'};
    auto big = *pack_tune(image, TunePacking::C);
    ASSERT_EQ(big.size(), 513u + 3);
    EXPECT_EQ(big[0], 0x43);
    // Pairs MT, MT, x0: dictionary sorted, so MT is entry 0 and "x\0" entry 1.
    EXPECT_EQ(big[1], 'M');
    EXPECT_EQ(big[2], 'T');
    EXPECT_EQ((std::vector<uint8_t>(big.begin() + 513, big.end())), (std::vector<uint8_t>{0, 0, 1}));
    auto small = *pack_tune(image, TunePacking::c);
    EXPECT_EQ(small[0], 0x63);
    EXPECT_EQ(small.size(), 513u + 3);  // filler + 5 bytes = 6
}

TEST(Block, AutoPackingChoosesTheSmallestThatFits) {
    const TunePacking all[] = {TunePacking::plain, TunePacking::C, TunePacking::c};
    auto small = sample_image(4);
    EXPECT_EQ(choose_packing(small, all).packing, TunePacking::plain);
    auto big = sample_image(600);
    auto chosen = choose_packing(big, all);
    EXPECT_NE(chosen.packing, TunePacking::plain);
    EXPECT_LT(chosen.data.size(), big.size());
    for (TunePacking p : all)
        if (auto d = pack_tune(big, p)) {
            EXPECT_LE(chosen.data.size(), d->size());
        }
    // Every byte pair different: more than 256 pairs, only plain fits.
    std::vector<uint8_t> wide;
    for (int i = 0; i < 600; ++i) wide.insert(wide.end(), {uint8_t(i), uint8_t(i >> 8)});
    EXPECT_FALSE(pack_tune(wide, TunePacking::C));
    EXPECT_EQ(choose_packing(wide, all).packing, TunePacking::plain);
    const TunePacking only_c[] = {TunePacking::C};
    EXPECT_THROW(choose_packing(wide, only_c), BlockError);
}

TEST(Block, BlockLimits) {
    EXPECT_THROW(write_block({}), BlockError);
    EXPECT_THROW(write_block({std::vector<uint8_t>(70000)}), BlockError);
    auto block = write_block({{1}, {2, 3}});
    EXPECT_EQ(block, (std::vector<uint8_t>{2, 0, 6, 0, 7, 0, 1, 2, 3}));
    EXPECT_THROW(block_tune_image(block, 0), BlockError);  // not an image: its walk leaves the block
    EXPECT_THROW(block_tune_image(block, 2), BlockError);
}

}  // namespace
