#include "host/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "host/console_terminal_mode.h"
#include "pc/stop_request.h"

namespace host::host_signals {
namespace {

constexpr int kEnding[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                           SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ};

// Atomics, not just volatile: the handler may run on any thread (the audio device's, the
// recorder's) that has the signal unblocked.
std::atomic<int> g_pending{0};
std::atomic<unsigned> g_resumes{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "lock-free, so that the signal handlers may use them");
int g_pipe[2] = {-1, -1};
struct sigaction g_stop_action{};
std::atomic<void (*)() noexcept> g_last_words{nullptr};

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : kEnding) sigaddset(&set, signo);
    return set;
}

void on_signal(int signo) {
    const int saved_errno = errno;
    int none = 0;
    if (!g_pending.compare_exchange_strong(none, signo)) {
        // A second signal while the exit path runs: the user means now. The exit path's own
        // writes to a closed pipe or a full file raise the same signals again; those are no news.
        if (signo != SIGPIPE && signo != SIGXFSZ) {
            terminal_mode::restore();
            if (const auto last_words = g_last_words.load()) last_words();
            ::_exit(exit_status_for(g_pending));
        }
        errno = saved_errno;
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Ctrl-Z: the terminal as the user had it, then the stop itself (the default action, which the
// kernel skips for an orphaned process group); the code after kill() runs on continuing.
void on_stop(int) {
    const int saved_errno = errno;
    terminal_mode::suspend();
    struct sigaction stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    ::kill(::getpid(), SIGTSTP);
    ::sigaction(SIGTSTP, &g_stop_action, nullptr);
    terminal_mode::resume();
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    g_resumes.fetch_add(1);
    terminal_mode::resume();
    errno = saved_errno;
}

// Installs action for signo unless the process was started with signo ignored.
void take(int signo, const struct sigaction& action) {
    struct sigaction old{};
    if (::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    ::sigaction(signo, &action, nullptr);
}

}  // namespace

void install(void (*last_words)() noexcept) {
    if (last_words) g_last_words = last_words;
    if (g_pipe[0] >= 0) return;
    if (::pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction ending{};
    ending.sa_handler = on_signal;
    ending.sa_mask = ending_set();
    ending.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
    for (int signo : kEnding) take(signo, ending);

    // Stops and continues change nothing for the program: interrupted calls go on.
    g_stop_action.sa_handler = on_stop;
    sigemptyset(&g_stop_action.sa_mask);
    g_stop_action.sa_flags = SA_RESTART;
    take(SIGTSTP, g_stop_action);
    struct sigaction cont{};
    cont.sa_handler = on_continue;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &cont, nullptr);

    sigset_t unblock = ending_set();
    sigaddset(&unblock, SIGTSTP);
    sigaddset(&unblock, SIGCONT);
    pc::stop_request::set_source(&pending, g_pipe[0]);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

int pending() noexcept { return g_pending; }

int wake_fd() noexcept { return g_pipe[0]; }

unsigned resumes() noexcept { return g_resumes.load(); }

int final_status(int status) noexcept {
    const sigset_t set = ending_set();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return g_pending != 0 ? exit_status_for(g_pending) : status;
}

void check() { pc::stop_request::check(); }

}  // namespace host::host_signals
