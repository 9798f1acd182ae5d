// Every tuneblk command, in the order --help lists them. A command is a cmd_*.cpp file whose
// define function is named here; main adds each as a subcommand in its frame.
#pragma once
#include <CLI/CLI.hpp>

#include "tools/tuneblk/command_frame.h"

namespace tuneblk {

// Gives command its description, options and callback; the callback runs it in frame and ends
// anything but success by throwing ExitCode.
using CommandDefiner = void (*)(CLI::App& command, const CommandFrame& frame);

void define_info(CLI::App& command, const CommandFrame& frame);
void define_play(CLI::App& command, const CommandFrame& frame);
void define_render(CLI::App& command, const CommandFrame& frame);
void define_export(CLI::App& command, const CommandFrame& frame);
void define_trace(CLI::App& command, const CommandFrame& frame);
void define_plot(CLI::App& command, const CommandFrame& frame);
void define_build(CLI::App& command, const CommandFrame& frame);
void define_unpack(CLI::App& command, const CommandFrame& frame);
void define_chip(CLI::App& command, const CommandFrame& frame);

struct CommandEntry {
    const char* name;
    CommandDefiner define;
};

inline constexpr CommandEntry kCommands[] = {
    {"info", &define_info},
    {"play", &define_play},
    {"render", &define_render},
    {"export", &define_export},
    {"trace", &define_trace},
    {"plot", &define_plot},
    {"build", &define_build},
    {"unpack", &define_unpack},
    {"chip", &define_chip},
};

}  // namespace tuneblk
