#include <gtest/gtest.h>

#include "fm_machine.h"

namespace {

using fm_test::Machine;
using fm_test::Writes;

TEST(FmNotes, NoteOnMiddleCThenNoteOffKeepsBlockAndFrequency) {
    Machine m;
    m.started();
    m.fm.NOTEON(0, 60);
    EXPECT_EQ(m.take(), (Writes{{0xA0, 0xB2}, {0xB0, 0x2E}}));
    EXPECT_EQ(m.fm.VOICEB0[0], 0x2E);
    EXPECT_EQ(m.fm.VOICENOTE[0], 48);
    EXPECT_EQ(m.fm.VOICEKEYON[0], 0x20);
    m.fm.NOTEOFF(0);
    EXPECT_EQ(m.take(), (Writes{{0xB0, 0x0E}}));
    EXPECT_EQ(m.fm.VOICEB0[0], 0x0E);
    EXPECT_EQ(m.fm.VOICEKEYON[0], 0);
}

// One note-on on voice 3 (channel 3) under a given range, bend and frequency factor.
TEST(FmNotes, FrequencyNumberAndBlock) {
    struct Case {
        const char* what;
        std::uint16_t note, bend, range, chanfreq;
        std::uint8_t a0, b0;
    };
    const Case cases[] = {
        {"middle C", 60, 0x2000, 1, 0x0100, 0xB2, 0x2E},
        {"below 12 sounds as driver note 0, octave 0 halved", 5, 0x2000, 1, 0x0100, 0x59, 0x21},
        {"note 12 is driver note 0", 12, 0x2000, 1, 0x0100, 0x59, 0x21},
        {"octave 0, positive entry halved (F#)", 18, 0x2000, 1, 0x0100, 0xE7, 0x21},  // 0x3CF >> 1
        {"octave 0, negative entry not halved (x = 0x6E)", 18, 0x3C00, 1, 0x0100, 0x01, 0x22},
        {"driver note 95, entry for B", 107, 0x2000, 1, 0x0100, 0x8B, 0x3E},
        {"clamped at 0x5FF, not wrapped", 127, 0x3FFF, 12, 0x0100, 0xAF, 0x3E},
        {"full down bend, range 12: an octave lower", 72, 0x0000, 12, 0x0100, 0xB2, 0x2E},
        {"full down bend, range 1: a semitone lower", 61, 0x0000, 1, 0x0100, 0xB2, 0x2E},
        {"full up bend, range 1: 255/256 of a semitone rounds to C#", 60, 0x3FFF, 1, 0x0100, 0xDB, 0x2E},
        {"bend below driver note 0 clamps at 0", 20, 0x0000, 12, 0x0100, 0x59, 0x21},
        {"factor 0x0110, range 1: one sixteenth up", 60, 0x2000, 1, 0x0110, 0xB4, 0x2E},
        {"factor 0x0110, range 12: twelve sixteenths up", 60, 0x2000, 12, 0x0110, 0xD0, 0x2E},
        {"factor 0xFFFF wraps in 16 bits and is used as it lands", 60, 0x3FFF, 12, 0xFFFF, 0xA1, 0x2A},
    };
    for (const Case& c : cases) {
        Machine m;
        m.started();
        m.fm.SETPITCHRANGE(c.range);
        m.fm.CHANFREQ[3] = c.chanfreq;
        m.fm.VOICEBEND[3] = c.bend;
        m.fm.NOTEON(3, c.note);
        EXPECT_EQ(m.take(), (Writes{{0xA3, c.a0}, {0xB3, c.b0}})) << c.what;
        EXPECT_EQ(m.fm.VOICEB0[3], c.b0) << c.what;
    }
}

TEST(FmPitch, SetVoicePitchRetunesAtOnceAndClampsTheBend) {
    Machine m;
    m.started();
    m.fm.NOTEON(1, 60);
    m.take();
    m.fm.SETVOICEPITCH(1, 0x4000);
    EXPECT_EQ(m.fm.VOICEBEND[1], 0x3FFF);
    EXPECT_EQ(m.take(), (Writes{{0xA1, 0xDB}, {0xB1, 0x2E}}));
    m.fm.SETVOICEPITCH(9, 0x2000);  // no such melodic voice
    EXPECT_TRUE(m.take().empty());
}

TEST(FmPitch, RangeIsForcedIntoOneToTwelveAndRetunesNothing) {
    Machine m;
    m.started();
    m.fm.SETPITCHRANGE(0);
    EXPECT_EQ(m.fm.PITCHRANGE, 1);
    m.fm.SETPITCHRANGE(200);
    EXPECT_EQ(m.fm.PITCHRANGE, 12);
    m.fm.SETPITCHRANGE(7);
    EXPECT_EQ(m.fm.PITCHRANGE, 7);
    EXPECT_TRUE(m.take().empty());
}

TEST(FmNotes, VoicesOutsideTheModeAreIgnored) {
    Machine m;
    m.started();
    for (std::uint16_t v : {std::uint16_t{9}, std::uint16_t{10}, std::uint16_t{11}, std::uint16_t{0xFFFF}}) {
        m.fm.NOTEON(v, 60);
        m.fm.NOTEOFF(v);
    }
    EXPECT_TRUE(m.take().empty());
}

struct Percussive : ::testing::Test {
    Machine m;
    void SetUp() override {
        m.started();
        m.fm.SETMODE(1);
        m.take();
    }
};

TEST_F(Percussive, TomTomRetunesChannels8And7OnlyWhenTheNoteChanges) {
    m.fm.NOTEON(8, 60);  // driver note 48 on channel 8, 55 on channel 7
    EXPECT_EQ(m.take(), (Writes{{0xA8, 0xB2}, {0xB8, 0x0E}, {0xA7, 0x05}, {0xB7, 0x12}, {0xBD, 0x24}}));
    EXPECT_EQ(m.fm.VOICENOTE[8], 48);
    EXPECT_EQ(m.fm.VOICENOTE[7], 55);
    m.fm.NOTEOFF(8);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x20}}));
    m.fm.NOTEON(8, 60);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x24}}));
}

TEST_F(Percussive, SnareCymbalAndHiHatOnlySetTheirKeyBits) {
    m.fm.NOTEON(7, 40);
    m.fm.NOTEON(9, 50);
    m.fm.NOTEON(10, 70);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x28}, {0xBD, 0x2A}, {0xBD, 0x2B}}));
    m.fm.NOTEOFF(9);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x29}}));
    EXPECT_EQ(m.fm.PERCBITS, 0x09);
}

TEST_F(Percussive, BassDrumTunesChannel6WithItsStoredKeyOnBit) {
    m.fm.NOTEON(6, 60);
    EXPECT_EQ(m.take(), (Writes{{0xA6, 0xB2}, {0xB6, 0x0E}, {0xBD, 0x30}}));
    EXPECT_EQ(m.fm.VOICEKEYON[6], 0);
}

TEST_F(Percussive, PitchBendReachesTheBassDrumOnly) {
    m.fm.SETVOICEPITCH(7, 0x3000);
    m.fm.SETVOICEPITCH(8, 0x3000);
    EXPECT_TRUE(m.take().empty());
    EXPECT_EQ(m.fm.VOICEBEND[7], 0x2000);
    m.fm.SETVOICEPITCH(6, 0x3000);
    EXPECT_EQ(m.take().size(), 2u);
    EXPECT_EQ(m.fm.VOICEBEND[6], 0x3000);
}

TEST(FmModes, MelodicNoteHeldAcrossTheSwitchKeepsItsKeyOn) {
    Machine p;
    p.started();
    p.fm.NOTEON(7, 60);  // melodic, keyed through 0xB7
    p.fm.SETMODE(1);
    p.take();
    p.fm.NOTEOFF(7);  // now the snare drum: clears only the drum bit
    EXPECT_EQ(p.take(), (Writes{{0xBD, 0x20}}));
    EXPECT_EQ(p.fm.VOICEKEYON[7], 0x20);
    p.fm.NOTEON(8, 50);  // retunes channel 7 with the stored key-on bit
    const Writes w = p.take();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[3].first, 0xB7);
    EXPECT_EQ(w[3].second & 0x20, 0x20);
}

TEST_F(Percussive, DrumBitsSurviveSetModeButNotSetInitMode) {
    m.fm.NOTEON(10, 60);
    m.fm.SETMODE(0);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x21}, {0xBD, 0x01}}));
    EXPECT_EQ(m.fm.PERCBITS, 0x01);
    m.fm.SETINITMODE(0);
    EXPECT_EQ(m.fm.PERCBITS, 0);
    EXPECT_EQ(m.take().back(), (std::pair<std::uint8_t, std::uint8_t>{0xBD, 0x00}));
}

}  // namespace
