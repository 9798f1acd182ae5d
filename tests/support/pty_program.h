// A program run in a pseudo-terminal of the test's own, as a session leader with the terminal
// as its controlling one. The test holds the terminal's far side open, so it can read the
// settings before the run, while the program has it raw, and after; the screen is read as it
// comes so that the program never blocks on its output.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using Ms = std::chrono::milliseconds;

// The signals that end a program by default and can be caught.
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ};

const char* signal_name(int signo);

// Terminal settings as a user might have them (no ECHOCTL, ^H for erase): a restore to some
// standard state instead of the user's own would show.
bool same_settings(const termios& a, const termios& b);
bool is_raw(const termios& t);

struct PtyOptions {
    std::filesystem::path cwd;
    // The ending signals blocked across exec: one sent before the program has its handlers
    // waits for them (the program unblocks them), so a signal at any moment takes the same path.
    bool block_signals = false;
};

class PtyProgram {
public:
    PtyProgram(const std::string& binary, const std::vector<std::string>& args, const PtyOptions& options);
    ~PtyProgram();  // kills the program if it still runs
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t pid() const { return pid_; }
    const termios& before() const { return before_; }
    termios settings() const;
    const std::string& screen() const { return screen_; }

    // Reads what the program has written, waiting up to timeout for something.
    void pump(Ms timeout);
    // Waits (reading the screen) until text shows, up to bound.
    bool wait_for(const std::string& text, Ms bound);
    // Waits until the terminal is raw (or no longer raw), up to bound.
    bool wait_for_raw(bool raw, Ms bound);
    // True once the program has its handlers: none of the ending signals is blocked any more
    // (see PtyOptions::block_signals), read from /proc.
    bool takes_signals() const;
    // Whether the program has ended (reaped: its status is then exit_status()).
    bool ended();
    int exit_status() const { return status_; }
    void type(const std::string& keys);
    void signal(int signo);
    // Waits (reading the screen) until the program has ended, up to bound: its exit status, or
    // 256 + the signal that killed it (a program that ends itself on a signal exits with
    // 128 + it). nullopt when it still runs (it is then killed).
    std::optional<int> wait_exit(Ms bound);

private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    termios before_{};
    std::string screen_;
    int status_ = -1;
};

// A WAV file whose header gives the sizes the file has: finished, not cut off mid-write.
bool wav_finished(const std::filesystem::path& path, std::string& why);

}  // namespace test_support
