#include "host/console_terminal_mode.h"

#include <atomic>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace host::terminal_mode {
namespace {

termios g_saved{};
termios g_raw_settings{};
int g_fd = -1;
std::atomic<int> g_raw{0};  // read by signal handlers on any thread

void restore_at_exit() { restore(); }

}  // namespace

bool enter_raw(int fd) {
    if (g_raw) return true;
    termios saved{};
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output processing stays on, so host diagnostics on stderr still start at the margin.
    if (::tcsetattr(fd, TCSAFLUSH, &raw) != 0) return false;
    g_saved = saved;
    g_raw_settings = raw;
    g_fd = fd;
    g_raw = 1;
    static const bool registered = (std::atexit(restore_at_exit), true);
    (void)registered;
    return true;
}

void restore() noexcept {
    if (!g_raw) return;
    // Not TCSAFLUSH: it waits for the output to drain, which a terminal nobody reads never does.
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
    ::tcflush(g_fd, TCIFLUSH);
    g_raw = 0;
}

bool is_raw() noexcept { return g_raw != 0; }

void suspend() noexcept {
    if (g_raw) ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

void resume() noexcept {
    // From the background, setting the terminal would only stop the process again (SIGTTOU).
    if (g_raw && ::tcgetpgrp(g_fd) == ::getpgrp()) ::tcsetattr(g_fd, TCSANOW, &g_raw_settings);
}

}  // namespace host::terminal_mode
