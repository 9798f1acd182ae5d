#include "tools/tuneblk/exit_cleanup.h"

#include <csignal>

#include "formats/replacing_file.h"

namespace tuneblk {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ};

void on_ending_signal(int signo) {
    // Only std::remove on a fixed table: safe in a handler, whatever the program was doing.
    formats::remove_abandoned_outputs();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signo, &fallback, nullptr);
    // The signal is blocked while its handler runs; it ends the process once unblocked.
    ::raise(signo);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void remove_temporaries_on_signals() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int signo : kEnding) sigaddset(&action.sa_mask, signo);
    for (int signo : kEnding) {
        struct sigaction old {};
        if (::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signo, &action, nullptr);
    }
}

}  // namespace tuneblk
