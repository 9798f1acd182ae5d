#include "formats/block_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/midi_images.h"

namespace {

using formats::check_block;
using formats::TunePacking;
using namespace test_support;
using namespace test_support;
using ::testing::HasSubstr;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

TEST(BlockCheck, ReadsPlainAndBothPackedForms) {
    const Bytes image = midi({one_note_track()});
    const Bytes b = block({image, pack(image, 0x43), pack(image, 0x63)});
    const auto r = check_block(b);
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.count, 3u);
    const TunePacking kinds[] = {TunePacking::plain, TunePacking::C, TunePacking::c};
    for (unsigned i = 0; i < 3; ++i) {
        const auto& t = r.tunes[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(t.errors.empty());
        EXPECT_TRUE(t.warnings.empty()) << (t.warnings.empty() ? "" : t.warnings[0]);
        EXPECT_EQ(t.packing, kinds[i]);
        EXPECT_EQ(t.track_count, 1u);
        EXPECT_EQ(t.division, 96u);
        EXPECT_EQ(t.events.notes, 1u);
        EXPECT_EQ(t.events.voices, 1u);
        // No tempo event: the driver's start tempo is the whole range.
        EXPECT_EQ(t.events.tempo_min, formats::kStartTempo);
        EXPECT_EQ(t.events.tempo_max, formats::kStartTempo);
    }
}

TEST(BlockCheck, CountsBoardEventsTempoAndVoices) {
    const Bytes track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                    // 500000 at time 0
        0x00, 0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01,  // percussive mode
        0x00, 0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x03, 0x02,  // bend range 2
        0x00, 0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3E, 0x00, 0x03, 0x02,  // not the board's: skipped
        0x00, 0x96, 0x30, 0x40,                                      // voice 6
        0x00, 0x9C, 0x30, 0x40,                                      // channel 12: no voice
        0x00, 0x96, 0x30, 0x00,                                      // velocity 0 is a note off
        0x10, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,                    // 1000000 later on
        0x00, 0xFF, 0x2F, 0x00};
    const auto r = check_block(block({midi({track})}));
    const auto& ev = r.tunes[0].events;
    EXPECT_EQ(ev.notes, 1u);
    EXPECT_EQ(ev.voices, 1u << 6);
    EXPECT_TRUE(ev.sets_percussive);
    EXPECT_EQ(ev.mode_events, 1u);
    EXPECT_EQ(ev.pitch_bend_range_events, 1u);
    EXPECT_EQ(ev.tempo_events, 2u);
    EXPECT_EQ(ev.tempo_min, 500'000u);  // the start tempo never plays
    EXPECT_EQ(ev.tempo_max, 1'000'000u);
}

struct BadTune {
    const char* name;
    Bytes block;
    const char* error;    // expected in the tune's errors, or nullptr
    const char* warning;  // expected in its warnings, or nullptr
};

class BlockCheckBadTune : public ::testing::TestWithParam<BadTune> {};

TEST_P(BlockCheckBadTune, SaysWhatIsWrong) {
    const auto& c = GetParam();
    const auto r = check_block(c.block);
    ASSERT_TRUE(r.errors.empty());
    ASSERT_FALSE(r.tunes.empty());
    const auto& t = r.tunes[0];
    if (c.error) {
        ASSERT_EQ(t.errors.size(), 1u);
        EXPECT_THAT(t.errors[0], HasSubstr(c.error));
    } else {
        EXPECT_TRUE(t.errors.empty()) << t.errors[0];
    }
    if (c.warning) {
        ASSERT_FALSE(t.warnings.empty());
        EXPECT_THAT(t.warnings[0], HasSubstr(c.warning));
    }
}

Bytes with_offset(Bytes b, std::uint16_t offset) {
    b[2] = static_cast<std::uint8_t>(offset);
    b[3] = static_cast<std::uint8_t>(offset >> 8);
    return b;
}

Bytes truncated(Bytes b, std::size_t cut) {
    b.resize(b.size() - cut);
    return b;
}

Bytes seventeen_tracks() {
    Bytes image = midi({kEnd}, 96, 17);
    for (int i = 0; i < 16; ++i) {
        const Bytes c = track_chunk(kEnd);
        image.insert(image.end(), c.begin(), c.end());
    }
    return block({image});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockCheckBadTune,
    ::testing::Values(
        BadTune{"OffsetPastEnd", with_offset(block({midi({kEnd})}), 0x9000), "lies past the end of the block", nullptr},
        BadTune{"NoMidiHeader", block({Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96}}),
                "does not begin with a MIDI header", nullptr},
        BadTune{"HeaderCutShort", block({Bytes{'M', 'T', 'h', 'd', 0, 0}}), "MIDI header runs past", nullptr},
        BadTune{"PackedDictionaryCut", block({Bytes(40, 0x43)}), "dictionary runs past", nullptr},
        BadTune{"SeventeenTracks", seventeen_tracks(), nullptr, "only the first 16 are played"},
        BadTune{"NoEndOfTrack", block({midi({Bytes{0x00, 0x90, 0x3C, 0x40}})}), nullptr, "no end-of-track event"},
        BadTune{"TrackPastBlock", truncated(block({midi({one_note_track()})}), 6), nullptr,
                "data runs past the end of the block"},
        BadTune{"ZeroTracks", block({midi({kEnd}, 96, 0)}), nullptr, "the first chunk is played as the only track"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(BlockCheck, BlockLevelFaults) {
    EXPECT_THAT(check_block(Bytes{}).errors.at(0), HasSubstr("empty"));
    EXPECT_THAT(check_block(Bytes{0, 0}).errors.at(0), HasSubstr("holds no tunes"));
    // A table that runs past the end: the tunes whose entries are missing cannot play.
    const auto r = check_block(Bytes{3, 0, 8, 0, 8, 0});
    EXPECT_TRUE(r.errors.empty());
    EXPECT_THAT(r.warnings.at(0), HasSubstr("offset table of 3 tunes runs past"));
    ASSERT_EQ(r.tunes.size(), 3u);
    EXPECT_THAT(r.tunes[2].errors.at(0), HasSubstr("entry lies past the end"));
    // More than 64 KB in the file: only the loaded part is looked at.
    EXPECT_THAT(check_block(block({midi({kEnd})}), 70'000).warnings.at(0), HasSubstr("only the first 65535"));
}

}  // namespace
