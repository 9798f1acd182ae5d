// The console on the host's terminal: keys from standard input (decoded to what DOS hands a
// program), the screen on standard output. Standard input is put in raw mode while this lives
// if it is a terminal; a pipe is read as it comes. At the end of standard input the console
// hands the program one ESC (the tester's key to quit) and says so on standard error.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>

#include "pc/console_io.h"
#include "host/console_keys.h"
#include "host/console_screen.h"

namespace host {

class TerminalConsole final : public pc::ConsoleIo {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit TerminalConsole(int in_fd = 0, int out_fd = 1);
    ~TerminalConsole();
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void write_char(std::uint8_t c) override;
    bool read_char_nowait(std::uint8_t& c) override;

    // Sleeps until a key byte is ready, a host signal has come, or the deadline; true when a
    // key byte is ready. Throws host_signals::Interrupted when a signal is pending.
    bool wait_for_key(Deadline deadline);

    // What to watch for key presses: standard input until it has ended, then nothing.
    int key_fd() const { return input_open_ ? in_fd_ : -1; }

    // Puts the terminal back as it was (also done on destruction).
    void restore();

private:
    // Moves whatever the terminal has sent into the key queue; waits up to timeout_ms.
    void pump(int timeout_ms);

    int in_fd_;
    bool input_open_ = true;
    ConsoleScreen screen_;
    KeyDecoder decoder_;
    std::deque<std::uint8_t> keys_;
};

}  // namespace host
