#include "host/console_screen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "pc/console_cp437.h"
#include "host/signals.h"

namespace host {

ConsoleScreen::ConsoleScreen(int fd) : fd_(fd), translate_(::isatty(fd) == 1) {}

ConsoleScreen::~ConsoleScreen() { flush(); }

void ConsoleScreen::put(std::uint8_t c) {
    if (translate_ && c >= 0x80) buffer_ += pc::utf8_encode(pc::cp437_to_unicode(c));
    else buffer_ += static_cast<char>(c);
    if (c == '\n' || buffer_.size() >= 4096) flush();
}

void ConsoleScreen::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        // A screen nobody reads must not hold up a signal's way out: once one is pending, what
        // the screen cannot take at once is dropped.
        pollfd p[2] = {{fd_, POLLOUT, 0}, {host_signals::wake_fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
        if (p[0].revents == 0 && host_signals::pending() != 0) break;
        // No more than a pipe takes whole at once, so that a write the poll let through does not block.
        const std::size_t piece = std::min<std::size_t>(buffer_.size() - done, PIPE_BUF);
        const ssize_t n = ::write(fd_, buffer_.data() + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a closed screen: what cannot be shown is dropped
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

}  // namespace host
