// The tester on the host PC: builds the machine the host options describe (terminal or key
// script, real or virtual time, with or without the chip, drives, memory, register trace),
// loads the program with its command tail and environment, and runs it to its end.
#pragma once
#include <string>

#include "host/host_options.h"

namespace testfm {

struct RunResult {
    int exit_status = 0;   // the program's exit code, or 128 + the signal that stopped it
    std::string error;     // a host-layer failure (one line); exit_status is then 1 or 2
};

// Installs nothing global but the signal handlers' effect: the caller installs them first.
RunResult run_tester(const host::HostOptions& options);

}  // namespace testfm
