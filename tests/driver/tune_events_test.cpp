#include "tests/driver/driver_fixture.h"

namespace driver_test {
namespace {

using Calls = std::vector<std::string>;

class EventsTest : public DriverFixture {
protected:
    // Runs one channel event (status, then its data bytes) and returns the FM calls; advance
    // receives how far the position moved.
    Calls channel_event(std::uint8_t status, const Bytes& data, std::uint8_t voice_base = 0, int* advance = nullptr) {
        auto& s = slot_reading(cat({data, Bytes{0x55, 0x55}}));
        s.voice_base = voice_base;
        music.MIDI_EVENT(s, status);
        if (advance) *advance = s.track_pos[0];
        return fm.take();
    }
    // Runs a meta or system-exclusive event whose bytes start after its 0xFF / 0xF0 status.
    driver::TuneSlot& run(const Bytes& after_status, bool meta = true, std::uint8_t voice_base = 0) {
        auto& s = slot_reading(cat({after_status, Bytes{0x55, 0x55}}));
        s.voice_base = voice_base;
        s.division = 96;
        s.track_status[0] = meta ? 0xFF : 0xF0;
        if (meta) music.META_EVENT(s);
        else music.SYSEX_EVENT(s);
        return s;
    }
};

TEST_F(EventsTest, NoteOnAndOff) {
    EXPECT_EQ(channel_event(0x93, {60, 0}), (Calls{"off 3"}));
    EXPECT_EQ(channel_event(0x93, {60, 100}), (Calls{"vol 3 100", "off 3", "on 3 60"}));
    EXPECT_EQ(channel_event(0x83, {61, 64}), (Calls{"off 3"}));  // whatever note it names
}

TEST_F(EventsTest, ChannelsMapToVoicesThroughTheVoiceBase) {
    struct Case {
        std::uint8_t channel, base;
        const char* voice;  // nullptr: nothing driven
    };
    const Case cases[] = {{0, 0, "0"}, {10, 0, "10"}, {11, 0, nullptr}, {15, 0, nullptr}, {0, 3, "3"},
                          {7, 3, "10"}, {8, 3, nullptr}, {6, 250, "0"}, {5, 250, nullptr}};
    for (const Case& c : cases) {
        int advance = 0;
        const Calls calls = channel_event(static_cast<std::uint8_t>(0x80 | c.channel), {60, 0}, c.base, &advance);
        EXPECT_EQ(calls, c.voice ? Calls{std::string("off ") + c.voice} : Calls{}) << int(c.channel) << "+" << int(c.base);
        EXPECT_EQ(advance, 2);
    }
}

TEST_F(EventsTest, PressureBendAndSkippedKinds) {
    struct Case {
        std::uint8_t status;
        Bytes data;
        Calls calls;
        int advance;
    };
    const Case cases[] = {
        {0xA2, {0x3C, 0x50}, {"vol 2 80"}, 2},
        {0xD2, {0x50}, {"vol 2 80"}, 1},
        {0xE0, {0x00, 0x40}, {"pitch 0 8192"}, 2},
        {0xE0, {0x7F, 0x7F}, {"pitch 0 16383"}, 2},
        {0xE0, {0x00, 0x00}, {"pitch 0 0"}, 2},
        {0xB0, {0x07, 0x7F}, {}, 2},
        {0xC0, {0x05}, {}, 1},
        {0xF8, {}, {}, 0},  // other system messages skip nothing
        {0xF1, {}, {}, 0},
    };
    for (const Case& c : cases) {
        int advance = -1;
        EXPECT_EQ(channel_event(c.status, c.data, 0, &advance), c.calls) << std::hex << int(c.status);
        EXPECT_EQ(advance, c.advance) << std::hex << int(c.status);
    }
}

TEST_F(EventsTest, SystemExclusiveIsSkippedByItsLength) {
    EXPECT_EQ(run({0x00}, false).track_pos[0], 1);
    EXPECT_EQ(run({0x81, 0x00}, false).track_pos[0], 2 + 128);
    EXPECT_EQ(run({0x03, 1, 2, 0xF7}, false).track_status[0], 0xF0);
    EXPECT_TRUE(fm.calls.empty());
}

TEST_F(EventsTest, TempoEventSetsTheTickFactorAndAlwaysTakesFiveBytes) {
    auto& s = run({0x51, 0x03, 0x07, 0xA1, 0x20});
    EXPECT_EQ(s.tick_factor, 6218);
    EXPECT_EQ(s.track_pos[0], 5);
    auto& wrong = run({0x51, 0x09, 0x07, 0xA1, 0x20});
    EXPECT_EQ(wrong.tick_factor, 6218);
    EXPECT_EQ(wrong.track_pos[0], 5);
}

TEST_F(EventsTest, TempoToTickFactor) {
    struct Case {
        std::uint32_t tempo;
        std::uint16_t division, factor;
    };
    const Case cases[] = {
        {500000, 96, 6218}, {500000, 480, 1243}, {416667, 96, 5182},  {123456, 0, 1},
        {0, 96, 0},          {999, 1, 1192},     {54887, 1, 65535},  // the longest that fits
        {54888, 1, 65535},   {0xFFFFFF, 1, 65535}, {0xFFFFFF, 306, 65464}, {5269227, 96, 65535},
        {500000, 0x8000, 18},  // time-code division taken as a tick count
    };
    for (const Case& c : cases) {
        driver::TuneSlot s{};
        driver::MusicDriver::SET_TEMPO(s, c.tempo, c.division);
        EXPECT_EQ(s.tick_factor, c.factor) << c.tempo << " / " << c.division;
    }
}

TEST_F(EventsTest, EndOfTrackMarksTheTrackAndTouchesNothingElse) {
    auto& s = run({0x2F, 0x00});
    EXPECT_EQ(s.track_status[0], 0x2F);
    EXPECT_EQ(s.track_pos[0], 0);
    EXPECT_TRUE(fm.calls.empty());
}

TEST_F(EventsTest, OtherMetaEventsAreSkippedByTheirLength) {
    EXPECT_EQ(run({0x03, 0x04, 'a', 'b', 'c', 'd'}).track_pos[0], 6);
    EXPECT_TRUE(fm.calls.empty());
}

Bytes timbre_event(Bytes id_and_code, std::uint8_t voice) {
    Bytes data = cat({id_and_code, Bytes{voice}});
    for (std::uint8_t i = 0; i < 28; ++i) data.push_back(static_cast<std::uint8_t>(0xE0 + i));
    return cat({Bytes{0x7F}, vlq(static_cast<std::uint32_t>(data.size())), data});
}

TEST_F(EventsTest, TimbreEventGivesTheVoiceItsTimbreAsWords) {
    auto& s = run(timbre_event({0x00, 0x00, 0x3F, 0x00, 0x01}, 2), true, 1);
    EXPECT_EQ(fm.take(), (Calls{"timbre 3"}));
    for (std::uint16_t i = 0; i < 28; ++i) EXPECT_EQ(fm.last_timbre[i], 0xE0 + i);
    EXPECT_EQ(s.track_pos[0], 2 + 34);
}

TEST_F(EventsTest, SequencerEventsThatAreNotTheBoardsAreSkippedWhole) {
    for (const Bytes& head : {Bytes{0x00, 0x00, 0x3F, 0x00, 0x04}, Bytes{0x00, 0x00, 0x3E, 0x00, 0x01},
                              Bytes{0x00, 0x00, 0x3F, 0x01, 0x01}}) {
        EXPECT_EQ(run(timbre_event(head, 2), true, 1).track_pos[0], 2 + 34);
        EXPECT_TRUE(fm.take().empty());
    }
}

TEST_F(EventsTest, ModeAndPitchRangeEvents) {
    run({0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01});
    run({0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x03, 0x02});
    EXPECT_EQ(fm.take(), (Calls{"mode 1", "range 2"}));
}

TEST_F(EventsTest, ShortSequencerEventReadsItsPayloadOnAndSkipsOnlyItsLength) {
    auto& s = run({0x7F, 0x05, 0x00, 0x00, 0x3F, 0x00, 0x03, 0x07});
    EXPECT_EQ(fm.take(), (Calls{"range 7"}));
    EXPECT_EQ(s.track_pos[0], 7);
}

}  // namespace
}  // namespace driver_test
