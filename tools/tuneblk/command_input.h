// What render, export, info and plot share: reading the block file, choosing tunes, naming
// per-tune outputs and reporting problems in one line each.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/block_check.h"

namespace tuneblk {

struct BlockFile {
    std::string name;                 // as given on the command line
    std::vector<std::uint8_t> bytes;  // the loaded bytes (at most 65,535)
    std::size_t file_size = 0;
};

// A file that reads but is known to be something else (a MIDI file, a WAV, ...): the message
// says what it is and which command takes it.
struct OtherFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws BlockFileError (player/rig.h) with a message naming the file, or OtherFileError.
BlockFile read_block(const std::filesystem::path& path);

// --tune: a number 0..127 (decimal or 0x hex), or a start byte with bit 7 for a repeating tune
// (0x85 is tune 5 repeating), or "all".
struct TuneChoice {
    bool all = false;
    std::uint8_t tune = 0;
    bool repeat = false;
};
std::optional<TuneChoice> parse_tune_choice(const std::string& text);

// OUT.wav and tune 3 give OUT-03.wav.
std::filesystem::path per_tune_path(const std::filesystem::path& out, unsigned tune);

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
BlockFile read_block_or_exit(const std::string& command, const std::filesystem::path& path);
// parse_tune_choice, or the complaint and the exit with kExitBadInput; "all" only where allowed.
TuneChoice tune_choice_or_exit(const std::string& command, const std::string& text, bool allow_all);

class OutputTarget;
// An OutputTarget (output_target.h) for -o and -t, or the complaint and the exit with
// kExitBadInput (no type for "-") or kExitFileError.
std::unique_ptr<OutputTarget> output_target_or_exit(const std::string& command, const std::string& out,
                                                    const std::string& type);
// target.deliver(), or the complaint and the exit with kExitFileError.
void deliver_or_exit(const std::string& command, const OutputTarget& target);
// When output names the same file as the block (however it is named), the complaint and the
// exit with kExitBadInput: no command writes over its own input.
void refuse_output_over_input_or_exit(const std::string& command, const BlockFile& block,
                                      const std::filesystem::path& output);

// The first reason tune cannot be played from this block, or nothing when it can.
std::optional<std::string> unplayable_reason(const formats::BlockCheck& check, unsigned tune);
// Checks the block; when tune cannot be played from it, the complaint and the exit with
// kExitBadInput.
void require_playable_or_exit(const std::string& command, const BlockFile& block, unsigned tune);

}  // namespace tuneblk
