#include "tests/driver/driver_fixture.h"

namespace driver_test {
namespace {

using driver::DriverRequest;

class EntryTest : public DriverFixture {
protected:
    // Issues the request and checks the frame: every value back as passed except the code.
    bool request(DriverRequest r) {
        const DriverRequest passed = r;
        const bool failed = music.DRIVER_ENTRY(r);
        DriverRequest expected = passed;
        expected.code = failed ? driver::kRequestFailed : driver::kRequestSucceeded;
        EXPECT_EQ(r, expected) << "request " << int(passed.code);
        return !failed;
    }
    bool init(std::uint8_t init_byte = 0, std::uint16_t segment = kSegment, std::uint16_t offset = 0) {
        return request({.code = driver::kInitSound, .block_segment = segment, .block_offset = offset, .init = init_byte});
    }
    bool start(std::uint8_t tune, std::uint8_t base = 0) { return request({.code = driver::kStartTune, .tune = tune, .voice_base = base}); }
    bool stop(std::uint8_t tune) { return request({.code = driver::kStopTune, .tune = tune}); }
    bool check(std::uint8_t tune) { return request({.code = driver::kCheckTune, .tune = tune}); }

    void load_six_tunes() { load(block(std::vector<Bytes>(6, smf({track({{0, {0x90, 60, 100}}, {500, {0x80, 60, 0}}})})))); }
};

TEST_F(EntryTest, CodesAbove7FailAndChangeNothing) {
    load_six_tunes();
    ASSERT_TRUE(init());
    fm.calls.clear();
    const auto slots = music.tune_slots;
    for (int code : {8, 9, 0x80, 0xFE, 0xFF}) {
        EXPECT_FALSE(request({.code = static_cast<std::uint8_t>(code), .block_segment = 0x1234, .block_offset = 0x5678,
                              .init = 9, .tune = 1, .voice_base = 2, .voice = 3, .volume = 4, .freq_factor = 0xBEEF}));
    }
    EXPECT_EQ(music.tune_slots, slots);
    EXPECT_TRUE(fm.calls.empty());
    EXPECT_EQ(music.tune_block_addr, (pc::FarPtr{kSegment, 0}));
}

TEST_F(EntryTest, InitNormalisesTheBlockAddress) {
    ASSERT_TRUE(init(0, 0x2000, 0x1234));
    EXPECT_EQ(music.tune_block_addr, (pc::FarPtr{0x2123, 0x0004}));
}

TEST_F(EntryTest, ColdInitDetectsThenSilencesEveryVoice) {
    ASSERT_TRUE(init());
    std::vector<std::string> want{"cold 0x388"};
    for (int v = 0; v <= 10; ++v) want.insert(want.end(), {"vol " + std::to_string(v) + " 0", "off " + std::to_string(v)});
    EXPECT_EQ(fm.take(), want);
}

TEST_F(EntryTest, ColdInitWithoutABoardFailsButRecordsTheBlock) {
    load_six_tunes();
    ASSERT_TRUE(init());
    ASSERT_TRUE(start(1));
    fm.calls.clear();
    fm.board_answers = false;
    EXPECT_FALSE(init(0, 0x3000, 0x0010));
    EXPECT_EQ(fm.take(), (std::vector<std::string>{"cold 0x388"}));
    EXPECT_EQ(music.tune_block_addr, (pc::FarPtr{0x3001, 0}));
    EXPECT_EQ(slot(0).active, 1);
}

TEST_F(EntryTest, WarmInitSilencesAndFreesWithoutDetecting) {
    load_six_tunes();
    ASSERT_TRUE(init());
    ASSERT_TRUE(start(1));
    ASSERT_TRUE(start(2));
    fm.calls.clear();
    ASSERT_TRUE(init(1));
    const auto calls = fm.take();
    EXPECT_EQ(calls.size(), 22u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cold 0x388"), 0);
    EXPECT_FALSE(check(1));
    EXPECT_FALSE(check(2));
}

TEST_F(EntryTest, BeforeAnyInitTuneRequestsFailAndVoiceRequestsNeedAColdStart) {
    load_six_tunes();
    EXPECT_FALSE(start(0));
    EXPECT_FALSE(stop(0));
    EXPECT_FALSE(check(0));
    EXPECT_FALSE(init(1));
    EXPECT_FALSE(request({.code = driver::kStopTunes}));
    EXPECT_TRUE(request({.code = driver::kUpdateTune}));
    EXPECT_TRUE(fm.calls.empty());
    EXPECT_EQ(music.tune_block_addr, pc::FarPtr{});
    // A cold start that finds no board still counts as the cold start.
    fm.board_answers = false;
    EXPECT_FALSE(init());
    EXPECT_TRUE(init(1));
    EXPECT_TRUE(request({.code = driver::kStopTunes}));
}

TEST_F(EntryTest, StopTuneStopsEveryCopyAndCheckTakesTheWholeByte) {
    load_six_tunes();
    ASSERT_TRUE(init());
    EXPECT_FALSE(stop(5));  // not playing
    EXPECT_FALSE(stop(6));  // equal to the count
    ASSERT_TRUE(start(5));
    ASSERT_TRUE(start(0x85));
    EXPECT_TRUE(check(5));
    EXPECT_FALSE(check(0x85));
    EXPECT_FALSE(check(6));
    fm.calls.clear();
    EXPECT_TRUE(stop(5));
    EXPECT_TRUE(fm.calls.empty());  // stopping leaves the voices alone
    EXPECT_FALSE(check(5));
    EXPECT_EQ(slot(0).active + slot(1).active, 0);
}

TEST_F(EntryTest, StopAllSucceedsWithNothingPlaying) {
    load_six_tunes();
    ASSERT_TRUE(init());
    EXPECT_TRUE(request({.code = driver::kStopTunes}));
    ASSERT_TRUE(start(0));
    EXPECT_TRUE(request({.code = driver::kStopTunes}));
    EXPECT_FALSE(check(0));
}

TEST_F(EntryTest, ChannelSettingsCheckTheVoiceAgainstTheMode) {
    ASSERT_TRUE(init());
    for (bool percussive : {false, true}) {
        fm.percussive = percussive;
        EXPECT_TRUE(request({.code = driver::kSetChanVol, .voice = 8, .volume = 0x40}));
        EXPECT_EQ(request({.code = driver::kSetChanVol, .voice = 9, .volume = 0x41}), percussive);
        EXPECT_EQ(request({.code = driver::kSetChanFreq, .voice = 10, .freq_factor = 0x0110}), percussive);
        EXPECT_FALSE(request({.code = driver::kSetChanVol, .voice = 11, .volume = 1}));
        EXPECT_FALSE(request({.code = driver::kSetChanFreq, .voice = 11, .freq_factor = 1}));
    }
    EXPECT_EQ(fm.chan_vol[8], 0x40);
    EXPECT_EQ(fm.chan_vol[9], 0x41);
    EXPECT_EQ(fm.chan_freq[10], 0x0110);
}

TEST_F(EntryTest, RequestsRunWithInterruptsHeldAndGiveThemBackAsTheyWere) {
    load_six_tunes();
    std::vector<bool> enabled_inside;
    fm.on_call = [&] { enabled_inside.push_back(interrupts.enabled()); };
    ASSERT_TRUE(interrupts.enabled());
    ASSERT_TRUE(init());
    EXPECT_TRUE(interrupts.enabled());
    ASSERT_FALSE(enabled_inside.empty());
    EXPECT_EQ(std::count(enabled_inside.begin(), enabled_inside.end(), true), 0);

    interrupts.disable();
    EXPECT_TRUE(start(0));
    EXPECT_FALSE(interrupts.enabled());
    interrupts.enable();
}

#ifndef NDEBUG
TEST_F(EntryTest, ARequestFromInsideARequestIsRefused) {
    ASSERT_TRUE(init());
    fm.on_call = [&] {
        DriverRequest inner{.code = driver::kStopTunes};
        (void)music.DRIVER_ENTRY(inner);
    };
    EXPECT_DEATH(
        {
            DriverRequest r{.code = driver::kStopTunes};
            (void)music.DRIVER_ENTRY(r);
        },
        "inside a request");
}
#endif

}  // namespace
}  // namespace driver_test
