// The tester and tuneblk play with sound: SDL's dummy driver stands in for the audio device,
// and the recording of a run through it must be the recording of the same run on the virtual
// clock, sample for sample (the live path and the offline path are the same code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any sample of a 16-bit WAV's data (after its 44-byte header) away from zero.
bool audible(const std::vector<char>& wav) {
    return wav.size() > 44 && std::any_of(wav.begin() + 44, wav.end(), [](char c) { return c != 0; });
}

class LiveAudio : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("live-audio-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        fs::copy_file(fs::path(TUNEBLK_TEST_DATA_DIR) / "trace-repeat.blk", dir_ / "rep.blk",
                      fs::copy_options::overwrite_existing);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    test_support::ProgramRun run(const std::string& program, const std::vector<std::string>& args) {
        return test_support::run_program(program, args, test_support::RunOptions{.cwd = dir_});
    }

    fs::path dir_;
};

// A repeating tune, a second tune over it, a stop-all and the end: key writes in the middle of
// ticks and ticks at their sample positions must both match.
constexpr const char* kScript = "5:! 60:1 100:space 120:esc";

TEST_F(LiveAudio, TesterThroughTheDeviceRecordsTheVirtualRun) {
    if (!TUNEBLK_HAVE_SDL) GTEST_SKIP() << "built without SDL2";
    const auto live = run(TESTFM_BINARY, {"--audio=sdl", "--keys", kScript, "--wav", "live.wav", "rep.blk"});
    const auto offline = run(TESTFM_BINARY, {"--audio=none", "--keys", kScript, "--wav", "virtual.wav", "rep.blk"});
    ASSERT_EQ(live.status, 0) << live.err;
    ASSERT_EQ(offline.status, 0) << offline.err;
    EXPECT_EQ(live.err, "");
    EXPECT_EQ(live.out, offline.out);
    const auto a = slurp(dir_ / "live.wav");
    const auto b = slurp(dir_ / "virtual.wav");
    EXPECT_TRUE(audible(b));
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the device run's samples differ from the virtual run's";
}

// With the device, the key script's ticks fall in real time: --stats measures them against it
// (the virtual-clock wording is for runs without the device).
TEST_F(LiveAudio, StatsOfADeviceRunAreMeasuredInRealTime) {
    if (!TUNEBLK_HAVE_SDL) GTEST_SKIP() << "built without SDL2";
    const auto live = run(TESTFM_BINARY, {"--audio=sdl", "--stats", "--keys", "5:1 40:esc", "rep.blk"});
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_NE(live.err.find(" timer ticks in "), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("CPU"), std::string::npos) << live.err;
    EXPECT_EQ(live.err.find("virtual clock"), std::string::npos) << live.err;
}

TEST_F(LiveAudio, WithoutADeviceTheTesterSaysSoOnceAndCarriesOn) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const auto r = run(TESTFM_BINARY, {"--audio=sdl", "--keys", "5:1 40:esc", "rep.blk"});
    const auto quiet = run(TESTFM_BINARY, {"--audio=none", "--keys", "5:1 40:esc", "rep.blk"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, quiet.out) << "the tester's own messages are unchanged";
    EXPECT_NE(r.out.find("Done.\r\n"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("running without sound"), std::string::npos) << r.err;
}

TEST_F(LiveAudio, PlayThroughTheDeviceStopsAtTheLimitAndFades) {
    if (!TUNEBLK_HAVE_SDL) GTEST_SKIP() << "built without SDL2";
    const auto r = run(TUNEBLK_BINARY, {"play", "rep.blk", "--tune", "0", "--repeat", "--seconds", "1", "--audio", "sdl",
                                        "--wav", "live.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
    const auto wav = slurp(dir_ / "live.wav");
    EXPECT_TRUE(audible(wav));
    // One second of the tune, then at most a second for the stop's release: 16-bit at 49716 Hz.
    const auto seconds = static_cast<double>(wav.size() - 44) / (2 * 49716.0);
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 2.05);
}

TEST_F(LiveAudio, PlayWithoutATerminalShowsNothingAndNeedsATuneOrTheList) {
    const auto list = run(TUNEBLK_BINARY, {"play", "rep.blk", "--list", "--seconds", "0.3", "--audio", "sdl", "--buffer", "20"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, "");
    const auto none = run(TUNEBLK_BINARY, {"play", "rep.blk", "--audio", "none"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
    const auto bad = run(TUNEBLK_BINARY, {"play", "rep.blk", "--tune", "0", "--buffer", "soon"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--buffer"), std::string::npos) << bad.err;
}

TEST_F(LiveAudio, BadAudioOptionsStopTheTesterBeforeItStarts) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--audio=loud", "rep.blk"}, {"--rate", "12", "rep.blk"}, {"--buffer", "0", "rep.blk"}, {"--wav=", "rep.blk"}}) {
        const auto r = run(TESTFM_BINARY, args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
