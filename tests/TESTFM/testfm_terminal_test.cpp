// The tester in a real terminal (a tmux pane): keys pressed as a user presses them, the screen
// read back, and the terminal's settings the same after the run as before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/support/tmux_pane.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;

using test_support::slurp;

class TesterInTerminal : public ::testing::Test, protected test_support::TmuxPane {
protected:
    void SetUp() override {
        if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() / ("tester-tty-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::vector<test_support::Bytes> tunes;
        for (int i = 0; i < 35; ++i) tunes.push_back(test_support::one_note_tune(23));
        test_support::write_file(dir_ / "tunes.blk", test_support::tune_block(tunes));
        socket_ = "tester-tty-" + std::to_string(::getpid());
    }
    void TearDown() override {
        end_tmux();
        if (!dir_.empty()) fs::remove_all(dir_);
    }


    // Waits until the pane shows `text` `count` times (or, on a machine however busy, half a minute).
    bool shows(const std::string& text, int count = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string s = screen();
            int found = 0;
            for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++found;
            if (found >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    fs::path dir_;
};

TEST_F(TesterInTerminal, PlaysFromTheKeyboardAndRestoresTheTerminal) {
    const std::string script = "stty -a > before.txt; " TESTFM_BINARY " --audio=none tunes.blk 2>err.txt; echo status=$?; "
                               "stty -a > after.txt; echo finished; sleep 60";
    open_session(dir_, script);

    ASSERT_TRUE(shows("Press ESC to quit.")) << screen();
    keys("1");
    ASSERT_TRUE(shows("Tune started.")) << screen();
    ASSERT_TRUE(shows("Tune stopped.")) << screen();
    keys("!");  // tune 0 repeating: starts and stays
    ASSERT_TRUE(shows("Tune started.", 2)) << screen();
    keys("Up");   // 0 then 0x48, the capital H: tune 16 repeating
    ASSERT_TRUE(shows("Tune started.", 3)) << screen();
    keys("Space");
    ASSERT_TRUE(shows("Tune stopped.", 3)) << screen();
    keys("Escape");
    ASSERT_TRUE(shows("finished")) << screen();

    // Nothing typed was echoed: the screen holds the tester's lines alone.
    const std::string expected_start =
        "Tune block tester v1.1\nPress ESC to quit.\nTune started.\nTune stopped.\nTune started.\n"
        "Tune started.\nTune stopped.\nTune stopped.\nDone.\nstatus=0\nfinished\n";
    EXPECT_TRUE(screen().starts_with(expected_start)) << screen();
    EXPECT_EQ(slurp(dir_ / "after.txt"), slurp(dir_ / "before.txt"));
    EXPECT_FALSE(slurp(dir_ / "before.txt").empty());
}

}  // namespace

namespace {

TEST_F(TesterInTerminal, CtrlCStopsThroughTheExitPathAndRestoresTheTerminal) {
    // The shell outlives the Ctrl-C that the whole foreground group receives; it catches the
    // signal rather than ignoring it, since an ignored one stays ignored in the tester too.
    const std::string script = "trap : INT; stty -a > before.txt; " TESTFM_BINARY " --audio=none tunes.blk 2>err.txt; echo status=$?; "
                               "stty -a > after.txt; echo finished; sleep 60";
    open_session(dir_, script);

    ASSERT_TRUE(shows("Press ESC to quit.")) << screen();
    keys("!");
    ASSERT_TRUE(shows("Tune started.")) << screen();
    keys("C-c");
    ASSERT_TRUE(shows("finished")) << screen();
    EXPECT_TRUE(screen().starts_with("Tune block tester v1.1\nPress ESC to quit.\nTune started.\nstatus=130\n"))
        << screen();
    EXPECT_EQ(slurp(dir_ / "after.txt"), slurp(dir_ / "before.txt"));
    EXPECT_EQ(slurp(dir_ / "err.txt"), "");
}

}  // namespace
