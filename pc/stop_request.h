// A request from outside the machine that the running program stop (on a POSIX host: a signal
// that ends a program by default). The timer's delivery lets go of due ticks while one is
// pending, so that a tick handler that outlasts the tick cannot keep the program from its exit
// path; every wait of the machine ends when one comes. The host says where requests come from;
// until it does, none is ever pending.
#pragma once

namespace pc::stop_request {

// The first request received, as a nonzero number (the signal's), or 0.
using Source = int (*)() noexcept;

// wake_fd: a host descriptor that becomes readable when a request has come and stays so, for
// host waits to watch beside what they wait for (-1: none).
void set_source(Source source, int wake_fd = -1) noexcept;
int pending() noexcept;
int wake_fd() noexcept;

// Thrown where a wait finds a request pending, to unwind to the program's exit path.
struct Interrupted {
    int signo;
};

// Throws Interrupted if a request is pending.
void check();

}  // namespace pc::stop_request
