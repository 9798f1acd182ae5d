/*
 * Registers the option groups that commands share and runs the steps before a tune is played into
 * a file. The add functions bind CLI11 options to fields of the caller's structs, so those structs
 * must live until parsing is over. After that, open_tune_output turns the filled fields into a
 * block, a tune choice and an output target.
 */
#include "tools/tuneblk/command_frame.h"

#include "tools/tuneblk/command_line.h"

namespace tuneblk {

void add_block_option(CLI::App& command, BlockOption& o, const std::string& name, const std::string& help) {
    command.add_option(name, o.block, help)->required();
}

void add_tune_option(CLI::App& command, TuneOption& o, const std::string& help, bool required) {
    command.add_option("--tune", o.tune, help)->required(required);
}

void add_output_options(CLI::App& command, OutputOptions& o, const std::string& output_help,
                        const std::string& type_help) {
    command.add_option("-o,--output", o.out, output_help)->required();
    command.add_option("-t,--type", o.type, type_help);
}

void add_rate_option(CLI::App& command, AudioOptions& o, const std::string& help, std::uint32_t highest) {
    command.add_option("--rate", o.rate, help)->check(plain_range(8000u, highest));
}

CLI::Option* add_gain_option(CLI::App& command, AudioOptions& o, const std::string& help) {
    return command.add_option("--gain", o.gain_db, help)->type_name("DB")->check(plain_range(-60.0, 60.0));
}

// Each step ends the command on a fault, so a returned TuneOutput has passed every check its scope
// asks for.
TuneOutput open_tune_output(const CommandFrame& frame, const BlockOption& block, const TuneOption& tune,
                            const OutputOptions& output, TuneScope scope,
                            const std::function<bool(const std::filesystem::path&)>& knows_format,
                            const std::string& unknown_format) {
    TuneOutput run;
    run.block = frame.read_block(block.block);
    run.choice = frame.tune_choice(tune.tune, scope == TuneScope::one_or_all);
    run.target = frame.output_target(output.out, output.type);
    if (run.target->to_stdout() && run.choice.all)
        frame.fail("--tune all writes one file per tune; standard output takes one tune", kExitBadInput);
    // Needs the target first, since the name that tells the format comes from it; knows_format may
    // also record that format for the caller.
    if (!knows_format(run.target->typed_name())) frame.fail(output.out + ": " + unknown_format, kExitBadInput);
    // With one_or_all neither check is made here, even when a single tune was chosen: the caller
    // has to make both.
    if (scope == TuneScope::one) {
        frame.require_playable(run.block, run.choice);
        frame.refuse_output_over_input(run.block, output.out);
    }
    return run;
}

}  // namespace tuneblk
