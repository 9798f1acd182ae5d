// A private PulseAudio server for tests that need a real sound server: Debian's pulseaudio run
// as the test's user, its socket and state in a folder of its own, one null sink (which plays on
// a real-time clock, as a card does). Programs reach it through env(); the server stops with the
// object. Where pulseaudio is missing or does not start, started() is false and why() says so.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"  // slurp

namespace test_support {

class PulseServer {
public:
    PulseServer() {
        if (!on_path("pulseaudio") || !on_path("pactl")) {
            why_ = "pulseaudio is not installed (apt-get install pulseaudio pulseaudio-utils)";
            return;
        }
        dir_ = std::filesystem::temp_directory_path() / ("pulse-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string socket = (dir_ / "native").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string dir = dir_.string();
            ::setenv("HOME", dir.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            ::setenv("PULSE_RUNTIME_PATH", dir.c_str(), 1);
            const int log = ::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            const std::string native = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
            ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--log-target=stderr", "-L", "module-null-sink sink_name=test", "-L", native.c_str(), nullptr);
            ::_exit(127);
        }
        env_ = {"PULSE_SERVER=unix:" + socket, "SDL_AUDIODRIVER=pulseaudio"};
        RunOptions ask;
        ask.env = env_;
        for (int i = 0; i < 100; ++i) {
            if (run_program("pactl", {"info"}, ask).status == 0) return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        why_ = "the private pulseaudio server did not start: " + slurp(dir_ / "log");
        stop();
    }
    ~PulseServer() { stop(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool started() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // NAME=value settings that send a program's sound (SDL's pulseaudio driver) to this server.
    const std::vector<std::string>& env() const { return env_; }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        dir_.clear();
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::vector<std::string> env_;
    std::string why_;
};

}  // namespace test_support
