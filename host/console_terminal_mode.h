// The terminal's line discipline while the PC runs: no echo, no line editing, no flow control
// and no CR-to-LF mapping, so every key reaches the program at once as DOS would pass it; but
// Ctrl-C still raises SIGINT and Ctrl-Z SIGTSTP. One saved state for the process, restored on
// every way out (normal return, exit(), and the signal paths, for which restoring is
// async-signal-safe), and while the process is stopped.
#pragma once

namespace host::terminal_mode {

// Puts the terminal on fd into raw mode if it is one; false when fd is no terminal.
bool enter_raw(int fd);
// Puts back what enter_raw found; harmless when nothing was changed or already restored.
// Keys typed but not yet read are dropped; output still queued is not waited for.
void restore() noexcept;
// True while the terminal is in raw mode.
bool is_raw() noexcept;

// For a stop and the continue after it (async-signal-safe): the terminal's own settings while
// stopped, raw mode again on continuing if the process is then in the foreground. Neither
// changes what restore() will do.
void suspend() noexcept;
void resume() noexcept;

}  // namespace host::terminal_mode
