// Building a program's start-up state in real-mode memory: the program segment prefix with its
// command tail, the environment block, and the program's data segment, laid out as
// pc/program_segment_layout.h says.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/real_memory.h"

namespace dos {

class Dos;

struct CommandTail {
    std::string text;        // as DOS passes it: a leading space, the arguments joined by spaces
    bool truncated = false;  // the arguments did not fit in 126 characters and were cut
};
// The command tail DOS would pass for these arguments (no arguments: an empty tail).
CommandTail build_command_tail(std::span<const std::string> args);

// Writes the tail at PSP:0080: length byte, characters, carriage return.
void write_command_tail(pc::RealMemory& memory, std::uint16_t psp_segment, std::string_view tail);

struct EnvironmentBlock {
    std::vector<std::uint8_t> bytes;  // NAME=VALUE\0 ... \0, 0x0001, program path\0
    std::size_t skipped = 0;          // host variables left out (malformed, or no room)
};
// The block from host "NAME=VALUE" strings in their order, at most `limit` bytes in all.
EnvironmentBlock build_environment(std::span<const std::string> host_variables,
                                   std::string_view program_path, std::size_t limit = 0x8000);
// The host process's own environment as "NAME=VALUE" strings.
std::vector<std::string> host_environment();

struct ProgramSegments {
    std::uint16_t psp = 0;
    std::uint16_t code = 0;         // the program's code segment (addresses of bound routines)
    std::uint16_t data = 0;         // the program's one data segment, zero-filled
    std::uint16_t environment = 0;
    bool tail_truncated = false;
    std::size_t variables_skipped = 0;
};

struct ProgramStart {
    std::vector<std::string> tail_args;      // the arguments after the host options
    std::vector<std::string> environment;    // "NAME=VALUE"; usually host_environment()
    std::string program_path = "C:\\TESTFM.EXE";
};

// Allocates the environment and program blocks from DOS (their owner is the new PSP), fills
// in the PSP (INT 20h, top of memory, handle table, environment segment, DOS call, empty FCBs,
// command tail), zeroes the data segment and makes the program the one DOS runs, with its DTA
// at PSP:0080. Throws std::runtime_error if DOS memory cannot hold the program.
ProgramSegments load_program(Dos& dos, pc::RealMemory& memory, const ProgramStart& start);

}  // namespace dos
