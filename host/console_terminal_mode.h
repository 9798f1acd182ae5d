// The terminal's line discipline while the PC runs: no echo, no line editing, no flow control
// and no CR-to-LF mapping, so every key reaches the program at once as DOS would pass it; but
// Ctrl-C still raises SIGINT. One saved state for the process, restored on every way out
// (normal return, exit(), and the signal paths, for which restoring is async-signal-safe).
#pragma once

namespace pc::terminal_mode {

// Puts the terminal on fd into raw mode if it is one; false when fd is no terminal.
bool enter_raw(int fd);
// Puts back what enter_raw found; harmless when nothing was changed or already restored.
void restore() noexcept;
// True while the terminal is in raw mode.
bool is_raw() noexcept;

}  // namespace pc::terminal_mode
