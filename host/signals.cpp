#include "host/signals.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "host/console_terminal_mode.h"
#include "pc/stop_request.h"

namespace pc::host_signals {
namespace {

volatile std::sig_atomic_t g_pending = 0;
int g_pipe[2] = {-1, -1};

void on_signal(int signo) {
    if (g_pending != 0) {
        terminal_mode::restore();
        ::_exit(exit_status_for(g_pending));
    }
    g_pending = signo;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

void install() {
    if (g_pipe[0] < 0 && ::pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns with EINTR
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signo, &action, nullptr);
    stop_request::set_source(&pending);
}

int pending() noexcept { return g_pending; }

int wake_fd() noexcept { return g_pipe[0]; }

void check() {
    if (const int signo = g_pending) throw Interrupted{signo};
}

}  // namespace pc::host_signals
