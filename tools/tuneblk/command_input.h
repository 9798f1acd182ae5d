// What render, export, info and plot share: reporting problems in one line each and the exit
// that follows. Reading the block file and choosing tunes are report/block_input.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/block_check.h"
#include "report/block_input.h"

namespace tuneblk {

// Exit codes of the file commands.
inline constexpr int kExitFileError = 1;  // a file cannot be read or written
inline constexpr int kExitBadInput = 2;   // the block, a tune or an option is not usable

// "tuneblk CMD: MESSAGE" on standard error.
void complain(const std::string& command, const std::string& message);

// Thrown to end the program with code, once what failed has been said.
struct ExitCode {
    int code;
};
// The complaint, then the end with code: the one way a command fails.
[[noreturn]] void fail(const std::string& command, const std::string& message, int code);

// read_block, or its one-line complaint and the exit with kExitFileError (kExitBadInput for a
// file of another kind).
report::BlockFile read_block_or_exit(const std::string& command, const std::filesystem::path& path);
// parse_tune_choice, or the complaint and the exit with kExitBadInput; "all" only where allowed.
report::TuneChoice tune_choice_or_exit(const std::string& command, const std::string& text, bool allow_all);

class OutputTarget;
// An OutputTarget (output_target.h) for -o and -t, or the complaint and the exit with
// kExitBadInput (no type for "-") or kExitFileError.
std::unique_ptr<OutputTarget> output_target_or_exit(const std::string& command, const std::string& out,
                                                    const std::string& type);
// target.deliver(), or the complaint and the exit with kExitFileError.
void deliver_or_exit(const std::string& command, const OutputTarget& target);
// When output names the same file as the block (however it is named), the complaint and the
// exit with kExitBadInput: no command writes over its own input.
void refuse_output_over_input_or_exit(const std::string& command, const report::BlockFile& block,
                                      const std::filesystem::path& output);

// Checks the block; when the chosen tune cannot be played from it, the complaint and the exit
// with kExitBadInput.
void require_playable_or_exit(const std::string& command, const report::BlockFile& block,
                              const report::TuneChoice& choice);

}  // namespace tuneblk
