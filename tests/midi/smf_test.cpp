#include <gtest/gtest.h>

#include "midi/smf.h"
#include "tests/midi/fixtures.h"

using midi::read_smf;
using midi::SmfError;

namespace {

TEST(Smf, WriteThenReadKeepsEveryEventKind) {
    midi_test::Midi m(480, 2);
    m.tempo(0, 600000).meta(0, 0x03, {'T', 'r'}).ev(0, 0xF0, {0x7E, 0x7F, 0xF7});
    m.on(10, 2, 60, 90, 1).ev(10, 0xA2, {60, 30}, 1).cc(11, 2, 7, 100, 1).program(12, 2, 5, 1);
    m.ev(13, 0xD2, {44}, 1).bend(14, 2, 0x2100, 1).off(200000, 2, 60, 1);
    m.file.tracks[1].end_time = 300000;
    auto back = read_smf(m.bytes());
    ASSERT_EQ(back.tracks.size(), 2u);
    EXPECT_EQ(back.division, 480);
    for (size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(back.tracks[t].events.size(), m.file.tracks[t].events.size());
        for (size_t i = 0; i < back.tracks[t].events.size(); ++i) {
            const auto& a = back.tracks[t].events[i];
            const auto& b = m.file.tracks[t].events[i];
            EXPECT_EQ(a.time, b.time);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.meta_type, b.meta_type);
            EXPECT_EQ(a.data, b.data);
        }
    }
    EXPECT_EQ(back.tracks[1].end_time, 300000u);
}

TEST(Smf, WriterUsesRunningStatusOnlyBetweenChannelEvents) {
    midi_test::Midi m;
    m.on(0, 0, 60).on(0, 0, 64).meta(0, 0x01, {}).on(0, 0, 67);
    auto b = m.bytes();
    const std::vector<uint8_t> track{0x00, 0x90, 60, 100, 0x00, 64, 100, 0x00, 0xFF, 0x01, 0x00,
                                     0x00, 0x90, 67, 100, 0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(b.size(), 14 + 8 + track.size());
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 22, b.end()), track);
}

TEST(Smf, WriterRefusesAGapLongerThanADeltaCanHold) {
    midi_test::Midi m;
    m.on(0, 0, 60).off(0x0FFFFFFF, 0, 60);  // the longest gap a delta holds
    EXPECT_NO_THROW(m.bytes());
    midi_test::Midi longer;
    longer.on(0, 0, 60).off(0x10000000, 0, 60);
    EXPECT_THROW(midi::write_smf(longer.file), SmfError);
}

TEST(Smf, ReaderTakesRunningStatusAndSkipsForeignChunks) {
    const std::vector<uint8_t> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                 'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x92, 60, 100, 0x81, 0x00, 60, 0,
                                 0, 0xFF, 0x2F, 0};
    auto back = read_smf(f);
    ASSERT_EQ(back.tracks.size(), 1u);
    const auto& ev = back.tracks[0].events;
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].status, 0x92);
    EXPECT_EQ(ev[1].time, 128u);
    EXPECT_EQ(ev[1].data, (std::vector<uint8_t>{60, 0}));
    EXPECT_EQ(back.tracks[0].end_time, 128u);
}

TEST(Smf, BadFilesAreRefusedWithTheReason) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const std::vector<uint8_t> hdr{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    auto with = [&](std::vector<uint8_t> rest) {
        auto b = hdr;
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    const Case cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a standard MIDI file"},
        {with({0, 2, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0}), "format 2"},
        {with({0, 1, 0, 2, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0}), "ends after 1 of 2 tracks"},
        {with({0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 9, 0, 0x90}), "track 0 is truncated"},
        {with({0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 0x90, 60}), "track 0 is truncated"},
        {with({0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 60, 100}), "data byte where a status"},
    };
    for (const auto& c : cases) {
        try {
            read_smf(c.bytes);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const SmfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Smf, TimeCodeDivisionBecomesTicksPerQuarterWithTheSameRealTime) {
    // 25 frames a second, 40 ticks a frame: 1000 ticks a second.
    const std::vector<uint8_t> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 40,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 16, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,
                                 0x87, 0x68, 0x90, 60, 100, 0, 0xFF, 0x2F, 0};
    auto back = read_smf(f);
    ASSERT_EQ(back.tracks[0].events.size(), 2u);
    const auto& tempo = back.tracks[0].events[0];
    ASSERT_TRUE(tempo.is_meta(0x51));
    uint32_t us = tempo.data[0] << 16 | tempo.data[1] << 8 | tempo.data[2];
    // 1000 ticks (one second) at the new division and tempo.
    EXPECT_DOUBLE_EQ(1000.0 / back.division * us, 1e6);
    EXPECT_EQ(back.tracks[0].events[1].time, 1000u);
}

}  // namespace
