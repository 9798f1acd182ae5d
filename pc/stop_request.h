// A request from outside the machine that the running program stop (on a POSIX host: SIGINT,
// SIGTERM or SIGHUP). The timer's delivery lets go of due ticks while one is pending, so that a
// tick handler that outlasts the tick cannot keep the program from its exit path. The host says
// where requests come from; until it does, none is ever pending.
#pragma once

namespace pc::stop_request {

// The first request received, as a nonzero number (the signal's), or 0.
using Source = int (*)() noexcept;

void set_source(Source source) noexcept;
int pending() noexcept;

}  // namespace pc::stop_request
