#include "tests/driver/driver_fixture.h"

namespace driver_test {
namespace {

using Driver = driver::MusicDriver;

// 1,918,714 us per quarter note at division 96: a MIDI tick of exactly one driver tick (23,864
// clocks), so an event at MIDI time t is dispatched by update 1 + t.
const Bytes kOneTickPerMidiTick = {0xFF, 0x51, 0x03, 0x1D, 0x46, 0xFA};
const Bytes kTempo500000 = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

class ClockTest : public DriverFixture {
protected:
    // Runs updates and gives each FM call with the update that made it.
    std::vector<std::pair<int, std::string>> play(int updates) {
        std::vector<std::pair<int, std::string>> out;
        for (int t = 1; t <= updates; ++t) {
            music.UPDATE_TUNE();
            for (auto& c : fm.take()) out.emplace_back(t, c);
        }
        return out;
    }
    static std::vector<std::pair<int, std::string>> only_note_ons(const std::vector<std::pair<int, std::string>>& calls) {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& c : calls)
            if (c.second.rfind("on ", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(ClockTest, DelayConversionToDriverTicks) {
    struct Case {
        std::uint16_t delay, tick_factor;
        std::uint32_t ticks;  // 16.16
    };
    const Case cases[] = {
        {1, 6218, 0x10000},          {3, 6218, 0x10000},           {4, 6218, 0x10000 + 2768},
        {96, 6218, (25u << 16) + 900}, {0, 6218, 0x10000},          {65535, 23864, 0xFFFF0000},
        {65535, 23865, 0xFFFF0000},  {65535, 65535, 0xFFFF0000},    {7, 0, 0x10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Driver::delay_in_driver_ticks(c.delay, c.tick_factor), c.ticks) << c.delay << " x " << c.tick_factor;
}

TEST_F(ClockTest, CountdownAddCarriesTheFractionAndHoldsAtTheLongest) {
    struct Case {
        std::uint16_t ticks, frac;
        std::uint32_t add;
        std::uint16_t want_ticks, want_frac;
    };
    const Case cases[] = {
        {0, 0x1234, 0x10000, 1, 0x1234},
        {0, 0xC000, 0x18000, 2, 0x4000},
        {0xFFFF, 0x8000, 0x8001, 0xFFFF, 0x0001},
        {0x8000, 0, 0xFFFF0000, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        driver::TuneSlot s{};
        s.timeout_ticks = c.ticks;
        s.timeout_frac = c.frac;
        Driver::STARTTIMEOUT(s, c.add);
        EXPECT_EQ(s.timeout_ticks, c.want_ticks);
        EXPECT_EQ(s.timeout_frac, c.want_frac);
    }
}

TEST_F(ClockTest, QuarterNotesLast25TicksAndThe73rdLasts26) {
    Bytes events = cat({vlq(0), kTempo500000});
    for (int i = 0; i < 80; ++i) events = cat({events, vlq(i == 0 ? 0 : 96), Bytes{0x90, 60, 100}});
    load_and_init(block({smf({cat({events, track({})})})}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    const auto ons = only_note_ons(play(2100));
    ASSERT_EQ(ons.size(), 80u);
    EXPECT_EQ(ons[0].first, 1);
    for (std::size_t i = 1; i < ons.size(); ++i)
        EXPECT_EQ(ons[i].first - ons[i - 1].first, i == 73 ? 26 : 25) << "note " << i;
}

TEST_F(ClockTest, GapsOf65536And65537MidiTicks) {
    for (std::uint32_t gap : {65536u, 65537u}) {
        load_and_init(block({smf({track({{0, kOneTickPerMidiTick}, {0, {0x90, 60, 100}}, {gap, {0x90, 61, 100}}})})}));
        ASSERT_TRUE(music.START_TUNE(0, 0));
        const auto ons = only_note_ons(play(4));
        ASSERT_EQ(ons.size(), 2u);
        EXPECT_EQ(ons[1].first - ons[0].first, gap == 65536 ? 0 : 1) << gap;
        ASSERT_TRUE(music.STOP_TUNES());
    }
}

TEST_F(ClockTest, TracksMergeByWholeSignedTimes) {
    struct Case {
        std::int32_t time0, time1;
        std::uint16_t best;
    };
    const Case cases[] = {
        {0x8010, 0x7FF0, 1}, {0x7FF0, 0x8010, 0}, {0x00020000, 0x0001FFFF, 1}, {0x0001FFFF, 0x00020000, 0},
        {50, 50, 0},  // a tie goes to the lower track
    };
    for (const Case& c : cases) {
        auto& s = slot_reading({0x00, 0x00});  // the current track's next delta: 0
        s.active = 1;
        s.track_count = 2;
        s.track_time = {c.time0, c.time1};
        s.track_status = {0x90, 0x90};
        s.last_time = 0x10;
        EXPECT_EQ(music.GET_NEXT_DELAY(s), static_cast<std::uint32_t>(std::min(c.time0, c.time1) - 0x10));
        EXPECT_EQ(s.cur_track, c.best);
        EXPECT_EQ(s.cur_pos_ptr, &s.track_pos[c.best]);
        EXPECT_EQ(s.cur_status_ptr, &s.track_status[c.best]);
        EXPECT_EQ(s.last_time, std::min(c.time0, c.time1));
    }
}

TEST_F(ClockTest, ThreeTracksPlayInTimeOrderAndTheTuneEndsWithTheLast) {
    const Bytes t0 = track({{0, kOneTickPerMidiTick}, {0, {0x90, 60, 100}}, {10, {0xFF, 0x2F, 0x00}}}, false);
    const Bytes t1 = track({{5, {0x91, 61, 100}}, {15, {0x91, 62, 100}}, {10, {0xFF, 0x2F, 0x00}}}, false);
    const Bytes t2 = track({{15, {0x92, 63, 100}}, {25, {0xFF, 0x2F, 0x00}}}, false);
    load_and_init(block({smf({t0, t1, t2})}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    int finished_at = 0;
    std::vector<std::pair<int, std::string>> ons;
    for (int t = 1; t <= 60 && finished_at == 0; ++t) {
        music.UPDATE_TUNE();
        for (auto& c : fm.take())
            if (c.rfind("on ", 0) == 0) ons.emplace_back(t, c);
        if (slot(0).finished) finished_at = t;
    }
    using P = std::pair<int, std::string>;
    EXPECT_EQ(ons, (std::vector<P>{{1, "on 0 60"}, {6, "on 1 61"}, {16, "on 2 63"}, {21, "on 1 62"}}));
    EXPECT_EQ(finished_at, 41);
    EXPECT_EQ(slot(0).active, 0);
    EXPECT_TRUE(fm.calls.empty());  // finishing silences nothing
}

TEST_F(ClockTest, TrackZerosFirstEventComesFirstWhateverTheDeltas) {
    load_and_init(block({smf({track({{10, {0x90, 60, 100}}}), track({{0, {0x91, 61, 100}}})})}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    const auto ons = only_note_ons(play(1));
    using P = std::pair<int, std::string>;
    EXPECT_EQ(ons, (std::vector<P>{{1, "on 0 60"}, {1, "on 1 61"}}));
}

TEST_F(ClockTest, RepeatingTuneRestartsInTheFirstFreeSlotUpToItsOwn) {
    const Bytes long_tune = smf({track({{0, {0x90, 40, 100}}, {10000, {0x80, 40, 0}}})});
    const Bytes short_tune = smf({track({{0, {0x95, 70, 100}}})});
    for (bool free_slot_2 : {false, true}) {
        load_and_init(block({long_tune, short_tune}));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(music.START_TUNE(0, 0));
        ASSERT_TRUE(music.START_TUNE(0x81, 2));
        if (free_slot_2) slot(2).active = 0;
        const auto first = only_note_ons(play(1));
        const std::size_t restarted_in = free_slot_2 ? 2 : 4;
        EXPECT_EQ(slot(restarted_in).active, 1);
        EXPECT_EQ(slot(restarted_in).tune, 1);
        EXPECT_EQ(slot(restarted_in).repeat, 0x80);
        EXPECT_EQ(slot(restarted_in).voice_base, 2);
        EXPECT_EQ(slot(restarted_in).timeout_ticks, 1);
        if (free_slot_2) {
            EXPECT_EQ(slot(4).active, 0);
        }
        const auto count_short = [](const auto& ons) {
            return std::count_if(ons.begin(), ons.end(), [](const auto& c) { return c.second == "on 7 70"; });
        };
        EXPECT_EQ(count_short(first), 1);
        EXPECT_EQ(count_short(only_note_ons(play(1))), 1);  // the restart sounds on the next tick
        ASSERT_TRUE(music.STOP_TUNES());
    }
}

TEST_F(ClockTest, StoppedSlotIsNoLongerCountedDown) {
    load_and_init(block({smf({track({{0, {0x90, 40, 100}}, {960, {0x80, 40, 0}}})})}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    music.UPDATE_TUNE();
    const auto countdown = slot(0).timeout_ticks;
    ASSERT_TRUE(music.STOP_TUNE(0));
    play(10);
    EXPECT_EQ(slot(0).timeout_ticks, countdown);
}

TEST_F(ClockTest, OneDispatchStopsAfter4096EventsAtOneTime) {
    Bytes events;
    for (int i = 0; i < 5000; ++i) events = cat({events, vlq(0), Bytes{0xC0, 0x05}});
    load_and_init(block({smf({cat({events, track({})})})}));
    ASSERT_TRUE(music.START_TUNE(0, 0));
    const std::uint16_t first = slot(0).track_pos[0];
    music.UPDATE_TUNE();
    EXPECT_EQ(slot(0).track_pos[0], first + 3 * 4096);
    EXPECT_EQ(slot(0).timeout_ticks, 1);
    EXPECT_EQ(slot(0).active, 1);
    music.UPDATE_TUNE();
    EXPECT_EQ(slot(0).finished, 1);
}

}  // namespace
}  // namespace driver_test
