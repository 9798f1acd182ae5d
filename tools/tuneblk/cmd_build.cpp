// tuneblk build: standard MIDI files into one tune block, one tune per file, in order.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/bank.h"
#include "formats/block.h"
#include "formats/file_signature.h"
#include "midi/builder.h"
#include "midi/smf.h"
#include "tools/tuneblk/command_registry.h"
#include "formats/replacing_file.h"
#include "tools/tuneblk/input_file.h"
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

// Exit 1 for a file that cannot be read or written, 2 for input that cannot be built.
[[noreturn]] void fail(const std::string& file, const std::string& problem, int code = 2) {
    std::fprintf(stderr, "tuneblk: build: %s: %s\n", file.c_str(), problem.c_str());
    throw ExitCode{code};
}

// A MIDI file larger than this is no tune for a 64 KB block, and building it would take
// minutes and gigabytes.
constexpr std::uintmax_t kMaxMidiFileBytes = std::uintmax_t{4} << 20;

std::vector<uint8_t> read_all(const std::string& path) {
    try {
        return read_input_bytes(path, kMaxMidiFileBytes);
    } catch (const InputFileError& e) {
        fail(path, e.what(), 1);
    }
}

// Before an over-full block fails: every tune's size, the limit, and what would make it fit.
void explain_overfull(const std::vector<std::string>& inputs, const std::vector<std::vector<uint8_t>>& tunes,
                      const std::vector<std::string>& packings, const std::string& pack) {
    std::size_t total = 2 + 2 * tunes.size();
    for (const auto& t : tunes) total += t.size();
    for (std::size_t i = 0; i < tunes.size(); ++i)
        std::fprintf(stderr, "tuneblk: build: tune %zu (%s): %zu bytes, packing %s\n", i, inputs[i].c_str(),
                     tunes[i].size(), packings[i].c_str());
    std::fprintf(stderr, "tuneblk: build: the block needs %zu bytes (the tunes and a table of 2 + 2 a tune); it holds "
                         "at most 65535\n", total);
    // The smallest single tune whose removal makes it fit, else the largest ones until it does.
    const std::size_t over = total - 0xFFFF;
    std::optional<std::size_t> one;
    for (std::size_t i = 0; i < tunes.size(); ++i)
        if (tunes[i].size() + 2 >= over && (!one || tunes[i].size() < tunes[*one].size())) one = i;
    std::string drop;
    if (one) {
        drop = inputs[*one];
    } else {
        std::vector<std::size_t> order(tunes.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto x, auto y) { return tunes[x].size() > tunes[y].size(); });
        std::size_t freed = 0;
        for (std::size_t i : order) {
            if (freed >= over) break;
            freed += tunes[i].size() + 2;
            drop += (drop.empty() ? "" : ", ") + inputs[i];
        }
    }
    std::fprintf(stderr, "tuneblk: build: %zu bytes too many: leave out %s%s\n", over, drop.c_str(),
                 pack == "auto" ? "" : ", or use --pack auto (each tune in its smallest form)");
}

std::vector<formats::TunePacking> allowed_packings(const std::string& pack) {
    using formats::TunePacking;
    if (pack == "none") return {TunePacking::plain};
    if (pack == "C") return {TunePacking::C};
    if (pack == "c") return {TunePacking::c};
    return {TunePacking::plain, TunePacking::C, TunePacking::c};
}

void run(const BuildArgs& a) {
    for (const std::string& input : a.inputs)
        if (formats::same_file(input, a.output)) fail(a.output, "is one of the MIDI files; give another output", 2);
    if (!a.bank.empty() && formats::same_file(a.bank, a.output)) fail(a.output, "is the bank; give another output", 2);
    formats::BuildOptions options;
    options.mode = a.mode == "melodic"      ? formats::VoiceMode::melodic
                   : a.mode == "percussive" ? formats::VoiceMode::percussive
                                            : formats::VoiceMode::automatic;
    options.cut = a.cut == "longest" ? formats::CutChoice::longest : formats::CutChoice::oldest;
    formats::Bank bank;
    if (!a.bank.empty()) {
        try {
            bank = formats::load_bank(a.bank);
        } catch (const formats::BankFileError& e) {
            fail(a.bank, e.what(), 1);
        } catch (const formats::BankError& e) {
            fail(a.bank, e.what(), 2);
        }
        options.bank = &bank;
    }
    auto allowed = allowed_packings(a.pack);
    std::vector<std::vector<uint8_t>> tunes;
    std::vector<std::string> packings;
    // The report waits for the whole block: a failed build prints only its one error line.
    std::string report;
    auto say = [&](const std::string& line) { report += line + "\n"; };
    for (size_t i = 0; i < a.inputs.size(); ++i) {
        const std::string& path = a.inputs[i];
        auto bytes = read_all(path);
        // A file of another kind is named for what it is, not as a broken MIDI file.
        if (const auto other = formats::recognise_other_file(bytes); other && !other->midi)
            fail(path, other->what + ", not a Standard MIDI File; " + formats::other_file_advice(*other, path));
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
        } catch (const formats::BlockError& e) {
            // Only a packing asked for by name can fail to pack.
            const bool named = a.pack == "C" || a.pack == "c";
            fail(path, std::string(e.what()) + (named ? "; --pack " + a.pack +
                                                            " cannot store this tune: use --pack auto (picks one that "
                                                            "fits) or --pack none"
                                                      : ""));
        } catch (const std::runtime_error& e) {
            fail(path, e.what());
        }
        std::string key = i < 9 ? std::to_string(i + 1) : i < 35 ? std::string(1, char('a' + i - 9)) : "none";
        say(path + " -> tune " + std::to_string(i) + " (key " + key + ")");
        for (const auto& line : formats::builder::report_lines(built.report)) say("  " + line);
        say("  packing " + std::string(formats::tune_packing_name(packed.packing)) + ", " +
            std::to_string(packed.data.size()) + " bytes (image " + std::to_string(built.image.size()) + ")");
        tunes.push_back(std::move(packed.data));
        packings.push_back(formats::tune_packing_name(packed.packing));
    }
    std::vector<uint8_t> block;
    try {
        block = formats::write_block(tunes);
    } catch (const formats::BlockError& e) {
        std::size_t total = 2 + 2 * tunes.size();
        for (const auto& t : tunes) total += t.size();
        if (total > 0xFFFF && tunes.size() > 1) explain_overfull(a.inputs, tunes, packings, a.pack);
        fail(a.output, e.what());
    }
    if (tunes.size() > 35)
        say("warning: the tester's keys reach only the first 35 of " + std::to_string(tunes.size()) + " tunes");
    if (tunes.size() > 128)
        say("warning: tunes 128 to " + std::to_string(tunes.size() - 1) +
            " can never be started (a start request takes tune numbers 0 to 127)");
    if (a.output == "-") {
        // Standard output: the block, whole, once it is built.
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() || std::fflush(stdout) != 0)
            fail("standard output", std::string("cannot write (") + std::strerror(errno) + ")", 1);
    } else {
        try {
            write_file_atomically(a.output, block);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "tuneblk: build: %s\n", e.what());
            throw ExitCode{1};
        }
    }
    say(a.output + ": " + std::to_string(tunes.size()) + " tunes, " + std::to_string(block.size()) + " bytes");
    if (!a.quiet) std::fputs(report.c_str(), stderr);
}

void add_build(CLI::App& app) {
    auto args = std::make_shared<BuildArgs>();
    auto* cmd = app.add_subcommand("build", "Build a tune block from standard MIDI files, one tune per file");
    cmd->add_option("-o,--output", args->output, "The tune block to write; - for standard output")->required();
    cmd->add_option("inputs", args->inputs, "Standard MIDI files (format 0 or 1)")->required();
    cmd->add_option("--mode", args->mode,
                    "Voices: melodic (nine), percussive (six and five drums), auto (percussive when the file has a drum channel)")
        ->check(CLI::IsMember({"melodic", "percussive", "auto"}));
    cmd->add_option("--bank", args->bank,
                    "Instrument bank: a GENMIDI .op2 file, a WAD file with a GENMIDI lump, or a folder of SBI files "
                    "named NNN*.sbi (program) and dNN*.sbi (drum note); the built-in bank fills the gaps");
    cmd->add_option("--pack", args->pack,
                    "How each tune is stored: none (the MIDI image as it is), C or c (the image as byte pairs, "
                    "each replaced by a one-byte code from a table of at most 256 pairs stored with the tune; C "
                    "pairs from the first byte, c from the second), auto (the smallest of the three that works). "
                    "C and c fail for a tune with more than 256 different pairs")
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
