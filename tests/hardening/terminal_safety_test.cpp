// The terminal's settings after every way out of the tester, in a pseudo-terminal of the test's
// own: ESC, every signal that ends a program by default, and the error exits; and while the
// tester is stopped by Ctrl-Z, and after it continues.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pty_program.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Ms;

struct Way {
    std::string name;
    std::vector<std::string> args;
    bool plays;      // the tune is started, then the way out is taken
    const char* key; // typed, or nullptr
    int signo;       // sent, or 0
    int status;
};

class TerminalSafety : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("terminal-safety-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        test_support::write_file(dir_ / "tunes.blk",
                                test_support::tune_block({test_support::one_note_tune(2000), test_support::one_note_tune(23)}));
        test_support::write_file(dir_ / "empty.blk", {});
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Bounds for events on a machine that may be busy; none is a sleep.
constexpr Ms kEvent{20'000};

TEST_F(TerminalSafety, SettingsComeBackOnEveryWayOut) {
    std::vector<Way> ways = {
        {"ESC", {"tunes.blk"}, true, "\x1b", 0, 0},
        {"missing file", {"missing.blk"}, false, nullptr, 0, 0},
        {"empty file", {"empty.blk"}, false, nullptr, 0, 0},
        {"command tail error", {}, false, nullptr, 0, 0},
        {"no chip", {"--no-board", "tunes.blk"}, false, nullptr, 0, 0},
    };
    for (int signo : test_support::kEndingSignals)
        ways.push_back({test_support::signal_name(signo), {"--audio=none", "--wav", "out.wav", "tunes.blk"}, true,
                        nullptr, signo, 128 + signo});

    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fs::remove(dir_ / "out.wav");
        test_support::PtyProgram run(TESTFM_BINARY, way.args, {.cwd = dir_});
        bool raw_seen = false;
        if (way.plays) {
            ASSERT_TRUE(run.wait_for("Press ESC to quit.", kEvent)) << run.screen();
            raw_seen = test_support::is_raw(run.settings());
            run.type("1");  // tune 0, long
            ASSERT_TRUE(run.wait_for("Tune started.", kEvent)) << run.screen();
            if (way.key) run.type(way.key);
            if (way.signo) run.signal(way.signo);
        }
        const auto status = run.wait_exit(kEvent);
        EXPECT_EQ(status, way.status) << run.screen();
        EXPECT_TRUE(test_support::same_settings(run.before(), run.settings())) << run.screen();
        if (way.plays) {
            EXPECT_TRUE(raw_seen) << "the terminal was not raw while the tester ran";
        }
        if (way.signo) {
            std::string why;
            EXPECT_TRUE(test_support::wav_finished(dir_ / "out.wav", why)) << why;
        }
    }
}

// Ctrl-Z and fg as a job-control shell does them: a small shell of the test's own runs the
// tester as the terminal's foreground job, takes the terminal back when it stops, and on the
// test's word gives it back and continues the job. Reports come through a pipe.
TEST_F(TerminalSafety, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    before.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    ::tcsetattr(slave, TCSANOW, &before);
    ::tcgetattr(slave, &before);
    int report[2], word[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(word), 0);

    const std::string dir = dir_.string();
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::signal(SIGTTOU, SIG_IGN);  // a shell sets the terminal from the background
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_DFL);
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execl(TESTFM_BINARY, TESTFM_BINARY, "--audio=none", "tunes.blk", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(job, job);
        ::tcsetpgrp(slave, job);
        for (;;) {
            int ws = 0;
            if (::waitpid(job, &ws, WUNTRACED) != job) ::_exit(1);
            if (WIFSTOPPED(ws)) {
                ::tcsetpgrp(slave, ::getpgrp());
                [[maybe_unused]] auto n = ::write(report[1], "S", 1);
                char c;
                if (::read(word[0], &c, 1) != 1) ::_exit(1);
                ::tcsetpgrp(slave, job);
                ::kill(-job, SIGCONT);
                continue;
            }
            const char status = static_cast<char>(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
            [[maybe_unused]] auto n = ::write(report[1], &status, 1);
            ::_exit(0);
        }
    }
    ::close(report[1]);
    ::close(word[0]);

    std::string screen;
    const auto drain = [&](int ms) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, ms) > 0) {
            char buf[1024];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
        }
    };
    const auto read_until = [&](const std::string& text, int count) {
        const auto deadline = std::chrono::steady_clock::now() + kEvent;
        for (;;) {
            int found = 0;
            for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++found;
            if (found >= count) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            drain(10);
        }
    };
    const auto next_report = [&]() -> int {
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kEvent.count())) <= 0) return -1;
        unsigned char c;
        return ::read(report[0], &c, 1) == 1 ? c : -1;
    };
    const auto raw_within = [&](bool raw) {
        const auto deadline = std::chrono::steady_clock::now() + kEvent;
        for (;;) {
            termios t{};
            ::tcgetattr(slave, &t);
            if (test_support::is_raw(t) == raw) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            drain(2);
        }
    };

    ASSERT_TRUE(read_until("Press ESC to quit.", 1)) << screen;
    [[maybe_unused]] auto n = ::write(master, "1", 1);
    ASSERT_TRUE(read_until("Tune started.", 1)) << screen;

    n = ::write(master, "\x1a", 1);  // Ctrl-Z
    EXPECT_EQ(next_report(), 'S') << screen;
    termios stopped{};
    ::tcgetattr(slave, &stopped);
    EXPECT_TRUE(test_support::same_settings(before, stopped)) << "the terminal stayed raw while stopped";

    n = ::write(word[1], "C", 1);  // fg
    EXPECT_TRUE(raw_within(true)) << "raw mode did not come back";
    // A key reaches the tester at once, as before the stop: no Enter needed.
    n = ::write(master, "2", 1);
    EXPECT_TRUE(read_until("Tune started.", 2)) << screen;
    n = ::write(master, "\x1b", 1);
    EXPECT_EQ(next_report(), 0) << screen;
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_TRUE(test_support::same_settings(before, after));

    ::waitpid(shell, nullptr, 0);
    for (int fd : {master, slave, report[0], word[1]}) ::close(fd);
}

}  // namespace
