// Built tunes played by the driver on the offline rig.
#include <gtest/gtest.h>

#include "formats/block.h"
#include "midi/builder.h"
#include "pc/register_recorder.h"
#include "tests/midi/fixtures.h"
#include "player/rig.h"

using namespace formats;

namespace {

std::vector<pc::RegisterWrite> play(const std::vector<uint8_t>& block, int ticks) {
    tuneblk::Rig rig;
    rig.load_block_bytes(block);
    pc::RegisterRecorder rec;
    rig.bus().add_observer(rec);
    EXPECT_TRUE(rig.init());
    EXPECT_TRUE(rig.start(0));
    for (int i = 0; i < ticks; ++i) rig.tick();
    rig.bus().remove_observer(rec);
    return rec.writes();
}

build_test::Midi groove() {
    build_test::Midi m(120);
    for (uint32_t i = 0; i < 64; ++i) {
        m.note(i * 60, 50, 9, i % 4 == 0 ? 36 : i % 4 == 2 ? 38 : 42, 100);
        m.note(i * 60, 55, 0, 40 + static_cast<int>(i % 5), 90);
        if (i % 16 == 0) m.program(i * 60, 1, static_cast<int>(i)).note(i * 60, 400, 1, 64, 80);
        m.bend(i * 60 + 30, 0, 8192 + static_cast<int>(i % 4) * 512);
    }
    return m;
}

TEST(BuildPlay, PackedTunesPlayExactlyAsPlain) {
    auto image = build_tune(read_smf(groove().bytes()), {}).image;
    auto plain = play(write_block({*pack_tune(image, TunePacking::plain)}), 400);
    ASSERT_GT(plain.size(), 500u);
    for (TunePacking p : {TunePacking::C, TunePacking::c}) {
        auto data = pack_tune(image, p);
        ASSERT_TRUE(data);
        EXPECT_TRUE(play(write_block({*data}), 400) == plain) << tune_packing_name(p);
    }
}

TEST(BuildPlay, EveryNoteKeysOnAtItsTime) {
    // Tempo 500000 at division 96: one quarter note is 25 driver ticks and a little.
    build_test::Midi m;
    for (uint32_t i = 0; i < 8; ++i) m.note(i * 96, 48, 0, 60 + static_cast<int>(i));
    auto block = write_block({build_tune(read_smf(m.bytes()), {}).image});
    std::vector<uint64_t> key_on_ticks;
    for (const auto& w : play(block, 250))
        if (w.reg == 0xB0 && (w.value & 0x20)) key_on_ticks.push_back(w.time / pc::kPitPeriodsPerDriverTick);
    ASSERT_EQ(key_on_ticks.size(), 8u);
    for (size_t i = 1; i < 8; ++i) {
        uint64_t gap = key_on_ticks[i] - key_on_ticks[i - 1];
        EXPECT_TRUE(gap == 25 || gap == 26) << gap;
    }
}

}  // namespace

namespace {

TEST(BuildPlay, DenseEventsDoNotDelayTheTune) {
    // Many events closer together than a driver tick (a rolled, humanised part), then a marker
    // note four seconds in: it must still sound four seconds in.
    build_test::Midi m(480);
    m.tempo(0, 500000);
    for (uint32_t i = 0; i < 300; ++i) m.note(i * 6 + i % 5, 3, 0, 48 + static_cast<int>(i % 9), 80);
    m.note(8 * 480, 100, 1, 84);
    auto block = write_block({build_tune(read_smf(m.bytes()), {}).image});
    uint64_t marker = 0;
    // The marker is the only note in block 5 (note 84); the others are in block 2.
    for (const auto& w : play(block, 260))
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20) && ((w.value >> 2) & 7) == 5 && !marker) {
            marker = w.time / pc::kPitPeriodsPerDriverTick;
        }
    double seconds = static_cast<double>(marker) * 23864.0 / 1193182.0;
    EXPECT_NEAR(seconds, 4.0, 0.03);
}

}  // namespace
