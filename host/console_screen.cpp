#include "host/console_screen.h"

#include <cerrno>
#include <unistd.h>

#include "pc/console_cp437.h"

namespace pc {

ConsoleScreen::ConsoleScreen(int fd) : fd_(fd), translate_(::isatty(fd) == 1) {}

ConsoleScreen::~ConsoleScreen() { flush(); }

void ConsoleScreen::put(std::uint8_t c) {
    if (translate_ && c >= 0x80) buffer_ += utf8_encode(cp437_to_unicode(c));
    else buffer_ += static_cast<char>(c);
    if (c == '\n' || buffer_.size() >= 4096) flush();
}

void ConsoleScreen::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a closed screen: what cannot be shown is dropped
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

}  // namespace pc
