#include "host/console_terminal_mode.h"

#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace pc::terminal_mode {
namespace {

termios g_saved{};
int g_fd = -1;
volatile std::sig_atomic_t g_raw = 0;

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
    g_fd = fd;
    g_raw = 1;
    static const bool registered = (std::atexit(restore_at_exit), true);
    (void)registered;
    return true;
}

void restore() noexcept {
    if (!g_raw) return;
    ::tcsetattr(g_fd, TCSAFLUSH, &g_saved);
    g_raw = 0;
}

bool is_raw() noexcept { return g_raw != 0; }

}  // namespace pc::terminal_mode
