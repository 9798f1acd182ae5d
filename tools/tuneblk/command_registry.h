// Each tuneblk command lives in a cmd_*.cpp file of its own and registers itself here, so adding a
// command touches no other file.
#pragma once
#include <CLI/CLI.hpp>

#include "tools/tuneblk/command_input.h"

namespace tuneblk {

// Adds the command's subcommand to app. The callback it sets runs the command and returns the
// process exit code through ExitCode.
using CommandAdder = void (*)(CLI::App& app);

struct CommandRegistration {
    // order sorts the commands in --help.
    CommandRegistration(int order, CommandAdder adder);
};

}  // namespace tuneblk
