// tuneblk build: standard MIDI files into one tune block, one tune per file, in order.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/bank.h"
#include "formats/block.h"
#include "midi/builder.h"
#include "midi/smf.h"
#include "tools/tuneblk/command_registry.h"
#include "tools/tuneblk/output_file.h"

namespace tuneblk {
namespace {

struct BuildArgs {
    std::string output;
    std::vector<std::string> inputs;
    std::string mode = "auto";
    std::string bank;
    std::string pack = "auto";
    std::string cut = "oldest";
    bool quiet = false;
};

// A block of one tune holds the count, one offset and the tune.
constexpr size_t kLargestTune = 0xFFFF - 4;

[[noreturn]] void fail(const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "tuneblk: build: %s: %s\n", file.c_str(), problem.c_str());
    throw ExitCode{1};
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<formats::TunePacking> allowed_packings(const std::string& pack) {
    using formats::TunePacking;
    if (pack == "none") return {TunePacking::plain};
    if (pack == "C") return {TunePacking::C};
    if (pack == "c") return {TunePacking::c};
    return {TunePacking::plain, TunePacking::C, TunePacking::c};
}

void run(const BuildArgs& a) {
    formats::BuildOptions options;
    options.mode = a.mode == "melodic"      ? formats::VoiceMode::melodic
                   : a.mode == "percussive" ? formats::VoiceMode::percussive
                                            : formats::VoiceMode::automatic;
    options.cut = a.cut == "longest" ? formats::CutChoice::longest : formats::CutChoice::oldest;
    formats::Bank bank;
    if (!a.bank.empty()) {
        try {
            bank = formats::load_bank(a.bank);
        } catch (const formats::BankError& e) {
            fail(a.bank, e.what());
        }
        options.bank = &bank;
    }
    auto allowed = allowed_packings(a.pack);
    std::vector<std::vector<uint8_t>> tunes;
    // The report waits for the whole block: a failed build prints only its one error line.
    std::string report;
    auto say = [&](const std::string& line) { report += line + "\n"; };
    for (size_t i = 0; i < a.inputs.size(); ++i) {
        const std::string& path = a.inputs[i];
        auto bytes = read_all(path);
        formats::BuiltTune built;
        formats::PackedTune packed;
        try {
            auto input = formats::read_smf(bytes);
            auto build = [&](std::optional<uint32_t> stop_at) {
                auto opt = options;
                opt.stop_at = stop_at;
                built = formats::build_tune(input, opt);
                packed = formats::choose_packing(built.image, allowed);
                return packed.data.size() <= kLargestTune;
            };
            // A tune too long for a block on its own is stopped at the latest tick that fits
            // (found by halving: the size grows with the stop, near enough).
            if (!build(std::nullopt) && !built.report.passthrough) {
                uint32_t lo = 0, hi = built.report.input_end;
                while (hi - lo > 1) {
                    uint32_t mid = lo + (hi - lo) / 2;
                    (build(mid) ? lo : hi) = mid;
                }
                build(lo);
            }
        } catch (const std::runtime_error& e) {
            fail(path, e.what());
        }
        std::string key = i < 9 ? std::to_string(i + 1) : i < 35 ? std::string(1, char('a' + i - 9)) : "none";
        say(path + " -> tune " + std::to_string(i) + " (key " + key + ")");
        for (const auto& line : formats::builder::report_lines(built.report)) say("  " + line);
        say("  packing " + std::string(formats::tune_packing_name(packed.packing)) + ", " +
            std::to_string(packed.data.size()) + " bytes (image " + std::to_string(built.image.size()) + ")");
        tunes.push_back(std::move(packed.data));
    }
    std::vector<uint8_t> block;
    try {
        block = formats::write_block(tunes);
    } catch (const formats::BlockError& e) {
        fail(a.output, e.what());
    }
    if (tunes.size() > 35)
        say("warning: the tester's keys reach only the first 35 of " + std::to_string(tunes.size()) + " tunes");
    try {
        write_file_atomically(a.output, block);
    } catch (const std::runtime_error& e) {
        fail(a.output, e.what());
    }
    say(a.output + ": " + std::to_string(tunes.size()) + " tunes, " + std::to_string(block.size()) + " bytes");
    if (!a.quiet) std::fputs(report.c_str(), stderr);
}

void add_build(CLI::App& app) {
    auto args = std::make_shared<BuildArgs>();
    auto* cmd = app.add_subcommand("build", "Build a tune block from standard MIDI files, one tune per file");
    cmd->add_option("-o,--output", args->output, "The tune block to write")->required();
    cmd->add_option("inputs", args->inputs, "Standard MIDI files (format 0 or 1)")->required();
    cmd->add_option("--mode", args->mode,
                    "Voices: melodic (nine), percussive (six and five drums), auto (percussive when the file has a drum channel)")
        ->check(CLI::IsMember({"melodic", "percussive", "auto"}));
    cmd->add_option("--bank", args->bank,
                    "Instrument bank: a GENMIDI .op2 file, a WAD file with a GENMIDI lump, or a folder of SBI files "
                    "named NNN*.sbi (program) and dNN*.sbi (drum note); the built-in bank fills the gaps");
    cmd->add_option("--pack", args->pack, "Packing: auto (the smallest), none, C or c")
        ->check(CLI::IsMember({"auto", "none", "C", "c"}));
    cmd->add_option("--cut", args->cut,
                    "When every voice is busy, the note that gives way: oldest (the oldest note of the new "
                    "note's channel, else of all) or longest (the note held longest from now: fewer cuts)")
        ->check(CLI::IsMember({"oldest", "longest"}));
    cmd->add_flag("-q,--quiet", args->quiet, "No report on standard error");
    cmd->callback([args] { run(*args); });
}

CommandRegistration reg{70, &add_build};

}  // namespace
}  // namespace tuneblk
