/*
 * Turns the failures of the shared steps into one line on standard error and an exit code. Each
 * function ending in _or_exit calls a reader, checker or writer, and on failure goes through fail,
 * which prints the message and throws ExitCode. A caller therefore needs no error branch, but
 * whatever runs the command must catch ExitCode.
 */
#include "tools/tuneblk/command_input.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/file_signature.h"
#include "formats/replacing_file.h"
#include "formats/run_files.h"
#include "player/player.h"
#include "tools/tuneblk/output_target.h"

namespace tuneblk {

void complain(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "tuneblk: %s: %s\n", command.c_str(), message.c_str());
}

void fail(const std::string& command, const std::string& message, int code) {
    complain(command, message);
    // A throw and not a call to exit, so the destructors of everything open on the way out still
    // run.
    throw ExitCode{code};
}

report::BlockFile read_block_or_exit(const std::string& command, const std::filesystem::path& path) {
    // A file of another kind is bad input, code 2; a BlockFileError is a file fault, code 1.
    try {
        return report::read_block(path);
    } catch (const report::OtherFileError& e) {
        fail(command, e.what(), kExitBadInput);
    } catch (const player::BlockFileError& e) {
        fail(command, e.what(), kExitFileError);
    }
}

void require_playable_or_exit(const std::string& command, const report::BlockFile& block,
                              const report::TuneChoice& choice) {
    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    // The choice's repeat flag is passed along, so the verdict is for the way the tune was asked
    // to be played.
    if (const auto reason = report::unplayable_reason(check, choice.tune, choice.repeat))
        fail(command, block.name + ": " + *reason, kExitBadInput);
}

std::unique_ptr<OutputTarget> output_target_or_exit(const std::string& command, const std::string& out,
                                                    const std::string& type) {
    // The two exceptions come from separate branches of the standard hierarchy, so neither handler
    // hides the other: invalid_argument gives code 2, runtime_error code 1.
    try {
        return std::make_unique<OutputTarget>(out, type);
    } catch (const std::invalid_argument& e) {
        fail(command, e.what(), kExitBadInput);
    } catch (const std::runtime_error& e) {
        fail(command, e.what(), kExitFileError);
    }
}

void deliver_or_exit(const std::string& command, const OutputTarget& target) {
    try {
        target.deliver();
    } catch (const std::runtime_error& e) {
        fail(command, e.what(), kExitFileError);
    }
}

void refuse_output_over_input_or_exit(const std::string& command, const report::BlockFile& block,
                                      const std::filesystem::path& output) {
    // A fresh list holding one input and one output, so the only clash it can find is between
    // these two.
    formats::RunFiles files;
    files.input(block.name, "the block being read");
    files.output(output, "the output");
    if (const auto clash = files.clash()) fail(command, *clash, kExitBadInput);
}

report::TuneChoice tune_choice_or_exit(const std::string& command, const std::string& text, bool allow_all) {
    // A start byte carries the repeat flag in its top bit: 200 is tune 72 repeating, as 200 - 128
    // = 72, and 0x84 is 132, tune 4 repeating.
    const auto choice = report::parse_tune_choice(text);
    if (!choice || (choice->all && !allow_all)) {
        fail(command,
             "--tune " + text +
                 (allow_all ? ": not a tune number (0 to 127), start byte (128 to 255: tune + 128, repeating) or 'all'"
                            : ": not a tune number (0 to 127) or start byte (128 to 255: tune + 128, repeating)"),
             kExitBadInput);
    }
    // 0x84 is the start byte as the driver takes it; 200 in decimal is more likely a slip.
    if (choice->repeat && text.find_first_of("xX") == std::string::npos)
        complain(command, "--tune " + text + " is tune " + std::to_string(choice->tune) + " repeating" +
                              report::kRepeatByteNote);
    // The note about a decimal start byte changes nothing: the choice is returned as it was
    // parsed.
    return *choice;
}

}  // namespace tuneblk
