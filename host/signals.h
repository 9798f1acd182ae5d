// SIGINT, SIGTERM and SIGHUP stop the running program in good order: the handler only records
// the signal and wakes whoever waits for a key or a tick; the program then leaves through its
// own exit path and the process ends with status 128 + the signal number. A second signal
// while that is under way ends the process at once, terminal restored.
#pragma once

namespace pc::host_signals {

void install();
// The first signal received, or 0.
int pending() noexcept;
// Becomes readable when a signal has been received (for poll()).
int wake_fd() noexcept;
// Exit status for a program stopped by signal: 128 + its number.
inline int exit_status_for(int signo) { return 128 + signo; }

// Thrown from a wait when a signal is pending, to unwind to the program's exit path.
struct Interrupted {
    int signo;
};

// Throws Interrupted if a signal is pending.
void check();

}  // namespace pc::host_signals
