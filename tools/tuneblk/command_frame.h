// The frame every tuneblk command runs in: its name, given once, before each of its messages and
// failures; the option groups several commands share, each worded in one place; and what render,
// export and plot do before they play (the block read, the tune chosen, the output opened and its
// format known).
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/tuneblk/command_input.h"
#include "report/program_version.h"
#include "tools/tuneblk/output_target.h"

namespace tuneblk {

using report::kProgramVersion;

class CommandFrame {
public:
    explicit CommandFrame(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // "tuneblk NAME: MESSAGE" on standard error.
    void complain(const std::string& message) const { tuneblk::complain(name_, message); }
    // The complaint, then the end of the command with code.
    [[noreturn]] void fail(const std::string& message, int code) const { tuneblk::fail(name_, message, code); }

    // The steps of command_input.h, for this command.
    report::BlockFile read_block(const std::filesystem::path& path) const { return read_block_or_exit(name_, path); }
    report::TuneChoice tune_choice(const std::string& text, bool allow_all) const {
        return tune_choice_or_exit(name_, text, allow_all);
    }
    std::unique_ptr<OutputTarget> output_target(const std::string& out, const std::string& type) const {
        return output_target_or_exit(name_, out, type);
    }
    void require_playable(const report::BlockFile& block, const report::TuneChoice& choice) const {
        require_playable_or_exit(name_, block, choice);
    }
    void refuse_output_over_input(const report::BlockFile& block, const std::filesystem::path& output) const {
        refuse_output_over_input_or_exit(name_, block, output);
    }
    void deliver(const OutputTarget& target) const { deliver_or_exit(name_, target); }

private:
    std::string name_;
};

// The block file, the first word after the command.
struct BlockOption {
    std::string block;
};
void add_block_option(CLI::App& command, BlockOption& o, const std::string& name = "block",
                      const std::string& help = "Tune block file");

// --tune as the user wrote it (parse_tune_choice reads it).
struct TuneOption {
    std::string tune;
};
void add_tune_option(CLI::App& command, TuneOption& o, const std::string& help, bool required);

// -o/--output (required) and -t/--type; the help names each command's formats.
struct OutputOptions {
    std::string out;
    std::string type;
};
void add_output_options(CLI::App& command, OutputOptions& o, const std::string& output_help,
                        const std::string& type_help);

// The sample rate and gain of what is heard. Two adders, as --help lists them apart in render.
struct AudioOptions {
    std::uint32_t rate = 49'716;
    std::optional<double> gain_db;
};
void add_rate_option(CLI::App& command, AudioOptions& o, const std::string& help, std::uint32_t highest);
// Returned for the options that exclude it.
CLI::Option* add_gain_option(CLI::App& command, AudioOptions& o, const std::string& help);

// What a command that plays a tune into a file has once the prologue has run.
struct TuneOutput {
    report::BlockFile block;
    report::TuneChoice choice;
    std::unique_ptr<OutputTarget> target;
};

enum class TuneScope {
    one,         // the tune is checked playable, and the output is refused when it is the block
    one_or_all,  // "all" is allowed; the command checks each tune, and its output, as it comes to it
};

// Reads the block, chooses the tune, opens the output and finds its format: knows_format records
// the format a name tells and says whether it told one; when not, "OUT: unknown_format". Each
// fault is the command's complaint and its end.
TuneOutput open_tune_output(const CommandFrame& frame, const BlockOption& block, const TuneOption& tune,
                            const OutputOptions& output, TuneScope scope,
                            const std::function<bool(const std::filesystem::path&)>& knows_format,
                            const std::string& unknown_format);

}  // namespace tuneblk
