// The terminal's settings after every way out of the tester, in a pseudo-terminal of the test's
// own: ESC, SIGINT, SIGTERM, SIGHUP and the error exits. The test holds the terminal's far side
// open, so it reads the settings before the run, while the tester has it raw, and after.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tune_block_builder.h"

namespace {

namespace fs = std::filesystem;

struct Way {
    const char* name;
    std::vector<std::string> args;
    const char* wait_for;  // text on the screen before the way out is taken
    const char* key;       // typed, or nullptr
    int signo;             // sent, or 0
    int status;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class TerminalSafety : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("terminal-safety-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        tester_test::write_file(dir_ / "tunes.blk",
                                tester_test::tune_block({tester_test::one_note_tune(2000), tester_test::one_note_tune(23)}));
        tester_test::write_file(dir_ / "empty.blk", {});
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(TerminalSafety, SettingsComeBackOnEveryWayOut) {
    const std::vector<Way> ways = {
        {"ESC", {"tunes.blk"}, "Tune started.", "\x1b", 0, 0},
        {"SIGINT", {"tunes.blk"}, "Tune started.", nullptr, SIGINT, 130},
        {"SIGTERM", {"tunes.blk"}, "Tune started.", nullptr, SIGTERM, 143},
        {"SIGHUP", {"tunes.blk"}, "Tune started.", nullptr, SIGHUP, 129},
        {"missing file", {"missing.blk"}, nullptr, nullptr, 0, 0},
        {"empty file", {"empty.blk"}, nullptr, nullptr, 0, 0},
        {"command tail error", {}, nullptr, nullptr, 0, 0},
        {"no chip", {"--no-board", "tunes.blk"}, nullptr, nullptr, 0, 0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // A state of the user's that a restore to some standard one would lose.
        termios before{};
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
        before.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
        before.c_cc[VERASE] = 0x08;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &before), 0);
        ASSERT_EQ(::tcgetattr(slave, &before), 0);

        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
            ::close(master);
            ::close(slave);
            if (::chdir(dir_.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv{const_cast<char*>(TESTFM_BINARY)};
            for (const auto& a : way.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TESTFM_BINARY, argv.data());
            ::_exit(127);
        }

        std::string screen;
        bool raw_seen = false;
        bool acted = false;
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The start keys tune 0 (long) once the tester is waiting for keys.
        bool started = false;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[1024];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
            }
            if (!started && screen.find("Press ESC to quit.") != std::string::npos) {
                termios during{};
                ::tcgetattr(slave, &during);
                raw_seen = (during.c_lflag & (ECHO | ICANON)) == 0;
                [[maybe_unused]] auto n = ::write(master, "1", 1);
                started = true;
            }
            if (!acted && way.wait_for && screen.find(way.wait_for) != std::string::npos) {
                if (way.key) [[maybe_unused]] auto n = ::write(master, way.key, std::strlen(way.key));
                if (way.signo) ::kill(pid, way.signo);
                acted = true;
            }
            int ws = 0;
            if (::waitpid(pid, &ws, WNOHANG) == pid) {
                status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
                break;
            }
        }
        if (status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        ::close(master);
        ::close(slave);

        EXPECT_EQ(status, way.status) << screen;
        EXPECT_TRUE(same_settings(before, after)) << screen;
        if (way.wait_for) {
            EXPECT_TRUE(acted) << screen;
            EXPECT_TRUE(raw_seen) << "the terminal was not raw while the tester ran";
        }
    }
}

}  // namespace
