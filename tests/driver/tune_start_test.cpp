#include "tests/driver/driver_fixture.h"

namespace driver_test {
namespace {

using StartTest = DriverFixture;

Bytes simple_tune(std::uint8_t note = 60) { return smf({track({{0, {0x90, note, 100}}, {96, {0x80, note, 0}}})}); }

TEST_F(StartTest, RepeatFlagAndTuneNumberComeFromTheTuneByte) {
    load_and_init(block(std::vector<Bytes>(6, simple_tune())));
    ASSERT_TRUE(music.START_TUNE(0x85, 0));
    EXPECT_EQ(slot(0).tune, 5);
    EXPECT_EQ(slot(0).repeat, 0x80);
    ASSERT_TRUE(music.START_TUNE(0x05, 0));
    EXPECT_EQ(slot(1).tune, 5);
    EXPECT_EQ(slot(1).repeat, 0);
    EXPECT_FALSE(music.START_TUNE(6, 0));
    EXPECT_FALSE(music.START_TUNE(0x86, 0));
}

TEST_F(StartTest, SlotsFillInOrderAndAFullDriverRefusesAndChangesNothing) {
    load_and_init(block({simple_tune()}));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(music.START_TUNE(0, 0));
    const auto before = music.tune_slots;
    EXPECT_FALSE(music.START_TUNE(0, 0));
    EXPECT_EQ(before, music.tune_slots);
    slot(1).active = 0;
    slot(3).active = 0;
    ASSERT_TRUE(music.START_TUNE(0, 0));
    EXPECT_EQ(slot(1).active, 1);
    EXPECT_EQ(slot(3).active, 0);
}

TEST_F(StartTest, SlotRightAfterStart) {
    const Bytes t0 = track({{5, {0x90, 60, 100}}});
    const Bytes t1 = track({{3, {0xC0, 1}}});
    load_and_init(block({Bytes{}, smf({t0, t1}, 96)}));
    // The first tune is empty: tune 1 alone is real. Its offset comes from the table.
    ASSERT_TRUE(music.START_TUNE(1, 4));
    const auto& s = slot(0);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.finished, 0);
    EXPECT_EQ(s.timeout_ticks, 1);
    EXPECT_EQ(s.timeout_frac, 0);
    EXPECT_EQ(s.last_time, 0);
    EXPECT_EQ(s.cur_track, 0);
    EXPECT_EQ(s.cur_pos_ptr, &s.track_pos[0]);
    EXPECT_EQ(s.cur_status_ptr, &s.track_status[0]);
    EXPECT_EQ(s.voice_base, 4);
    EXPECT_EQ(s.track_count, 2);
    EXPECT_EQ(s.division, 96);
    EXPECT_EQ(s.tick_factor, 5182);
    EXPECT_EQ(s.data_segment, kSegment);
    EXPECT_EQ(s.data_offset, 2 + 2 * 2);
    const std::uint16_t first_track = 14 + 8;
    EXPECT_EQ(s.track_time[0], 5);
    EXPECT_EQ(s.track_pos[0], first_track + 1);
    EXPECT_EQ(s.track_status[0], 0x90);
    EXPECT_EQ(s.track_time[1], 3);
    EXPECT_EQ(s.track_pos[1], first_track + t0.size() + 8 + 1);
    EXPECT_EQ(s.track_status[1], 0xC0);
    EXPECT_TRUE(fm.calls.empty());
}

TEST_F(StartTest, PackedTunesReadTheirHeaderWhereTheirMarkSays) {
    const Bytes image = smf({track({{7, {0x90, 60, 100}}})}, 120);
    for (std::uint8_t mark : {std::uint8_t{0x43}, std::uint8_t{0x63}}) {
        load_and_init(block({pack(image, mark)}));
        ASSERT_TRUE(music.START_TUNE(0, 0));
        EXPECT_EQ(slot(0).packing, mark);
        EXPECT_EQ(slot(0).division, 120);
        EXPECT_EQ(slot(0).track_time[0], 7);
        EXPECT_EQ(slot(0).track_status[0], 0x90);
        EXPECT_EQ(slot(0).track_pos[0], (mark == 0x63 ? 1 : 0) + 14 + 8 + 1);
        ASSERT_TRUE(music.STOP_TUNES());
    }
}

TEST_F(StartTest, PlainTuneBeginningWithAMarkIsReadAsPacked) {
    Bytes tune = simple_tune();
    tune[0] = 0x43;
    load_and_init(block({tune}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    EXPECT_EQ(slot(0).packing, 0x43);
}

TEST_F(StartTest, HeaderLengthUsesItsLow16Bits) {
    Bytes tune = smf({track({{9, {0x90, 60, 100}}})}, 96, 6);
    tune[5] = 0x01;  // header length 0x00010006
    load_and_init(block({tune}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    EXPECT_EQ(slot(0).track_time[0], 9);
    EXPECT_EQ(slot(0).track_pos[0], 14 + 8 + 1);
}

TEST_F(StartTest, TrackCountsOfZeroOrWithBit15SetUseOneTrack) {
    for (std::int32_t count : {0, 0x8000, 0xFFFF}) {
        load_and_init(block({smf({track({{2, {0x90, 60, 100}}}), track({{1, {0x90, 61, 100}}})}, 96, 6, count)}));
        ASSERT_TRUE(music.START_TUNE(0, 0));
        EXPECT_EQ(slot(0).track_time[0], 2);
        EXPECT_EQ(slot(0).track_pos[1], 0) << "second track set up for count " << count;
        ASSERT_TRUE(music.STOP_TUNES());
    }
}

TEST_F(StartTest, MoreThanSixteenTracksPlayTheFirstSixteen) {
    std::vector<Bytes> tracks;
    for (std::uint8_t k = 0; k < 20; ++k) tracks.push_back(track({{k, {0x90, static_cast<std::uint8_t>(40 + k), 100}}}));
    load_and_init(block({smf(tracks)}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    slot(1) = driver::TuneSlot{};  // the record after: must stay untouched
    for (int i = 0; i < 40; ++i) music.UPDATE_TUNE();
    const auto calls = fm.take();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("on ", 0) == 0; }), 16);
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "on 0 56"), calls.end());
    EXPECT_EQ(slot(0).finished, 1);
    EXPECT_EQ(slot(1), driver::TuneSlot{});
}

}  // namespace
}  // namespace driver_test
