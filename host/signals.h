// The signals that end a program by default (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1,
// SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ) stop the running program in good order: the handler only
// records the first one and makes the wake-up pipe readable; the program then leaves through its
// own exit path (terminal restored, output files finished) and the process ends with status
// 128 + the signal number.
//
// Why no signal can be lost: the pipe is never drained, so once a signal has come it stays
// readable for good. Every blocking wait polls it beside whatever it waits for, and every loop
// that can run long looks at pending() on each turn; a signal that lands between such a look
// and the wait that follows still ends the wait at once.
//
// A second asynchronous signal while the exit path runs ends the process at once, terminal
// restored. SIGPIPE and SIGXFSZ are not counted as second signals: they come from the exit
// path's own writes to a closed pipe or a full file.
//
// Ctrl-Z (SIGTSTP): the terminal gets its own settings back while the process is stopped, and
// raw mode returns when it continues in the foreground (SIGCONT, from `fg` or any other
// continue). A signal inherited as ignored (nohup, a background job of a script) stays ignored.
#pragma once

#include "pc/stop_request.h"

namespace host::host_signals {

// Installs the handlers and unblocks those signals (a signal sent before this, while a parent
// had them blocked, is then taken at once). last_words, when given, runs before a second
// signal's immediate end (it must be async-signal-safe: the programs remove their unfinished
// outputs' temporary files there).
void install(void (*last_words)() noexcept = nullptr);
// The first signal received, or 0.
int pending() noexcept;
// Becomes readable when a signal has been received, and stays so (for poll()).
int wake_fd() noexcept;
// Exit status for a program stopped by signal: 128 + its number.
inline int exit_status_for(int signo) { return 128 + signo; }
// Times the process has been continued after a stop (a host clock's cue to skip the pause).
unsigned resumes() noexcept;

// Blocks the signals for good and returns the status to end with: 128 + the first signal
// received if any, else status. From here on no handler runs, so the answer cannot change.
int final_status(int status) noexcept;

// Thrown from a wait when a signal is pending, to unwind to the program's exit path (the
// machine's own stop request: the signals are its source).
using Interrupted = pc::stop_request::Interrupted;

// Throws Interrupted if a signal is pending.
void check();

}  // namespace host::host_signals
