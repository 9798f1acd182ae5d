// Live sound through a real sound server (a private PulseAudio with a null sink), where SDL's
// dummy driver stands in elsewhere: the server's sink keeps real time, so its callbacks come at
// the period's rate, and what the tester plays through it is still the virtual run, sample for
// sample. Skips where pulseaudio is not installed or does not start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/pulse_server.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

TEST(SoundServer, TheTesterPlaysThroughItInRealTimeAndRecordsTheVirtualRun) {
    if (!TUNEBLK_HAVE_SDL) GTEST_SKIP() << "built without SDL2";
    test_support::PulseServer server;
    if (!server.started()) GTEST_SKIP() << server.why();
    const fs::path dir = fs::temp_directory_path() / ("sound-server-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(TUNEBLK_TEST_DATA_DIR) / "trace-repeat.blk", dir / "rep.blk",
                  fs::copy_options::overwrite_existing);
    const std::string script = "5:! 60:1 100:space 160:esc";
    auto env = server.env();
    env.push_back("TUNEBLK_LIVE_STATS=" + (dir / "stats.txt").string());
    // libpulse keeps an allocation for the process's life, which a sanitizer build would report.
    env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(TUNEBLK_TEST_DATA_DIR) + "/lsan.supp");
    const auto live =
        test_support::run_program(TESTFM_BINARY, {"--audio=sdl", "--keys", script, "--wav", "live.wav", "rep.blk"},
                                  test_support::RunOptions{.cwd = dir, .env = env});
    const auto offline =
        test_support::run_program(TESTFM_BINARY, {"--audio=none", "--keys", script, "--wav", "virtual.wav", "rep.blk"},
                                  test_support::RunOptions{.cwd = dir});
    ASSERT_EQ(live.status, 0) << live.err;
    ASSERT_EQ(offline.status, 0) << offline.err;
    const std::string stats = test_support::slurp(dir / "stats.txt");
    EXPECT_EQ(stats.rfind("device pulseaudio,", 0), 0u) << stats;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stats, m, std::regex(R"(device \S+, (\d+) Hz, \S+, \d+ ch, (\d+) frames)"))) << stats;
    const double period_us = std::stod(m[2]) * 1e6 / std::stod(m[1]);
    ASSERT_TRUE(std::regex_search(stats, m, std::regex(R"(callback_gap_us min \d+ mean (\d+))"))) << stats;
    // The dummy driver's callbacks come a third fast; a real-time sink's at the period.
    EXPECT_NEAR(std::stod(m[1]), period_us, period_us * 0.05) << stats;
    EXPECT_TRUE(test_support::slurp(dir / "live.wav") == test_support::slurp(dir / "virtual.wav"))
        << "the run through the server made other samples than the virtual run";
    fs::remove_all(dir);
}

}  // namespace
