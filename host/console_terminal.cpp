#include "host/console_terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <poll.h>
#include <unistd.h>

#include "host/console_terminal_mode.h"
#include "host/signals.h"

namespace host {
namespace {

// How long a lone ESC waits for the rest of a cursor or function key sequence.
constexpr int kEscapeSequenceMs = 30;
constexpr std::uint8_t kEsc = 0x1B;

}  // namespace

TerminalConsole::TerminalConsole(int in_fd, int out_fd) : in_fd_(in_fd), screen_(out_fd) {
    terminal_mode::enter_raw(in_fd_);
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::restore() {
    screen_.flush();
    terminal_mode::restore();
}

void TerminalConsole::write_char(std::uint8_t c) { screen_.put(c); }

bool TerminalConsole::read_char_nowait(std::uint8_t& c) {
    if (keys_.empty()) pump(0);
    if (keys_.empty()) return false;
    c = keys_.front();
    keys_.pop_front();
    return true;
}

bool TerminalConsole::wait_for_key(Deadline deadline) {
    screen_.flush();
    for (;;) {
        host_signals::check();
        if (!keys_.empty()) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pump(static_cast<int>(left.count()));
    }
}

void TerminalConsole::pump(int timeout_ms) {
    pollfd fds[2] = {{input_open_ ? in_fd_ : -1, POLLIN, 0}, {host_signals::wake_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;

    std::uint8_t bytes[256];
    const ssize_t n = ::read(in_fd_, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // End of input: no more keys, ever, and so no ESC either. The run ends as ESC ends it,
        // rather than playing on with nobody able to stop it but a signal.
        const int error = errno;
        const std::string why =
            n == 0 ? "standard input has ended" : std::string("cannot read standard input (") + std::strerror(error) + ")";
        input_open_ = false;
        decoder_.flush(keys_);
        keys_.push_back(kEsc);
        std::fprintf(stderr, "testfm: %s; quitting as ESC does\n", why.c_str());
        return;
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i], keys_);
    if (decoder_.pending()) {
        // A sequence arrives in one burst; if nothing follows soon, it was the ESC key itself.
        pollfd more{in_fd_, POLLIN, 0};
        if (::poll(&more, 1, kEscapeSequenceMs) <= 0) decoder_.flush(keys_);
    }
}

}  // namespace host
