#include "player/player.h"

#include <gtest/gtest.h>

namespace {

using player::ChipNoteDecoder;

TEST(ChipNotes, KeyOnToKeyOffAtTheRegistersPitchAndLevel) {
    ChipNoteDecoder d;
    const pc::PitTime s = pc::kPitHz;  // one second
    d.write(0x43, 0x00, 0);            // voice 0 carrier at full level
    d.write(0xA0, 0x44, 0);            // F-number 580, block 4: 440 Hz
    d.write(0xB0, 0x32, s);            // key on
    d.write(0xB0, 0x12, 2 * s);        // key off
    d.write(0xA1, 0x44, 2 * s);
    d.write(0xB1, 0x32, 3 * s);        // voice 1, left on at the end
    d.finish(4 * s);
    const auto& t = d.tune();
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[0].voice, 0u);
    EXPECT_NEAR(t.notes[0].pitch, 69.0, 0.05);
    EXPECT_DOUBLE_EQ(t.notes[0].start, 1.0);
    EXPECT_DOUBLE_EQ(t.notes[0].end, 2.0);
    EXPECT_DOUBLE_EQ(t.notes[0].level, 1.0);
    EXPECT_EQ(t.notes[1].voice, 1u);
    EXPECT_DOUBLE_EQ(t.notes[1].end, 4.0);
    EXPECT_DOUBLE_EQ(t.end, 4.0);
}

TEST(ChipNotes, AFrequencyWrittenInTwoHalvesIsOneChangeNotAPassingNote) {
    ChipNoteDecoder d;
    const pc::PitTime s = pc::kPitHz;
    const pc::PitTime us = s / 1'000'000;
    d.write(0xA0, 0x44, 0);
    d.write(0xB0, 0x32, 0);  // A4 (F-number 0x244, block 4)
    // Up an octave and a bit, block 5: the low half first, the block a few microseconds later.
    d.write(0xA0, 0x6B, s);
    d.write(0xB0, 0x36, s + 5 * us);
    // A bend within the block: the low half alone, nothing after it.
    d.write(0xA0, 0x70, 2 * s);
    d.finish(3 * s);
    const auto& t = d.tune();
    ASSERT_EQ(t.notes.size(), 3u);
    EXPECT_NEAR(t.notes[0].pitch, 69.0, 0.05);
    EXPECT_DOUBLE_EQ(t.notes[0].end, 1.0);
    EXPECT_GT(t.notes[1].pitch, 81.0);  // no note at 0x26B block 4 in between
    EXPECT_DOUBLE_EQ(t.notes[1].start, 1.0);
    EXPECT_DOUBLE_EQ(t.notes[1].end, 2.0);
    EXPECT_DOUBLE_EQ(t.notes[2].start, 2.0);
    EXPECT_DOUBLE_EQ(t.notes[2].end, 3.0);
}

TEST(ChipNotes, DrumHitsOnRisingRhythmBits) {
    ChipNoteDecoder d;
    d.write(0xBD, 0x20, 0);       // percussive mode, nothing struck
    d.write(0xBD, 0x31, 100);     // bass drum and hi-hat
    d.write(0xBD, 0x21, 200);     // bass drum released, hi-hat held: no new hit
    d.write(0xBD, 0x30, 300);     // bass drum again
    d.finish(400);
    const auto& t = d.tune();
    EXPECT_TRUE(t.percussive);
    ASSERT_EQ(t.hits.size(), 3u);
    EXPECT_EQ(t.hits[0].voice, 6u);
    EXPECT_EQ(t.hits[1].voice, 10u);
    EXPECT_EQ(t.hits[2].voice, 6u);
}

}  // namespace
