// The frame every tuneblk command runs in: its name, given once, before each of its messages and
// failures.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/output_target.h"

namespace tuneblk {

class CommandFrame {
public:
    explicit CommandFrame(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // "tuneblk NAME: MESSAGE" on standard error.
    void complain(const std::string& message) const { tuneblk::complain(name_, message); }
    // The complaint, then the end of the command with code.
    [[noreturn]] void fail(const std::string& message, int code) const { tuneblk::fail(name_, message, code); }

    // The steps of command_input.h, for this command.
    BlockFile read_block(const std::filesystem::path& path) const { return read_block_or_exit(name_, path); }
    TuneChoice tune_choice(const std::string& text, bool allow_all) const {
        return tune_choice_or_exit(name_, text, allow_all);
    }
    std::unique_ptr<OutputTarget> output_target(const std::string& out, const std::string& type) const {
        return output_target_or_exit(name_, out, type);
    }
    void require_playable(const BlockFile& block, unsigned tune) const { require_playable_or_exit(name_, block, tune); }
    void refuse_output_over_input(const BlockFile& block, const std::filesystem::path& output) const {
        refuse_output_over_input_or_exit(name_, block, output);
    }
    void deliver(const OutputTarget& target) const { deliver_or_exit(name_, target); }

private:
    std::string name_;
};

}  // namespace tuneblk
