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

#include "formats/block.h"
#include "formats/block_check.h"
#include "formats/file_signature.h"
#include "formats/replacing_file.h"
#include "midi/bank.h"
#include "midi/builder.h"
#include "midi/builder_fit.h"
#include "midi/smf.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/input_file.h"
#include "tools/tuneblk/output_file.h"
#include "tools/tuneblk/voice_numbering.h"

#include <nlohmann/json.hpp>

namespace tuneblk {
namespace {

struct BuildArgs {
    std::string output;
    std::vector<std::string> inputs;
    std::string mode = "auto";
    std::string bank;
    std::string pack = "auto";
    std::string cut = "oldest";
    unsigned late = 0;
    std::vector<std::string> fit{"merge-drums", "fewer-timbres", "drop-quietest", "end"};
    std::string report_json;
    bool quiet = false;
};

// A MIDI file larger than this is no tune for a 64 KB block, and building it would take
// minutes and gigabytes.
constexpr std::uintmax_t kMaxMidiFileBytes = std::uintmax_t{4} << 20;

std::vector<uint8_t> read_all(const CommandFrame& frame, const std::string& path) {
    try {
        return read_input_bytes(path, kMaxMidiFileBytes);
    } catch (const InputFileError& e) {
        frame.fail(path + ": " + e.what(), kExitFileError);
    }
}

// Before an over-full block fails: every tune's size, the limit, and what would make it fit.
void explain_overfull(const CommandFrame& frame, const std::vector<std::string>& inputs, const std::vector<std::vector<uint8_t>>& tunes,
                      const std::vector<std::string>& packings, const std::string& pack) {
    std::size_t total = 2 + 2 * tunes.size();
    for (const auto& t : tunes) total += t.size();
    for (std::size_t i = 0; i < tunes.size(); ++i)
        frame.complain("tune " + std::to_string(i) + " (" + inputs[i] + "): " + std::to_string(tunes[i].size()) +
                       " bytes, packing " + packings[i]);
    frame.complain("the block needs " + std::to_string(total) +
                   " bytes (the tunes and a table of 2 + 2 a tune); it holds at most 65535");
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
    frame.complain(std::to_string(over) + " bytes too many: leave out " + drop +
                   (pack == "auto" ? "" : ", or use --pack auto (each tune in its smallest form)"));
}

// The block as the driver will read it: every tune playable, and read through its packing the
// very image that was built. A fault here is the builder's own, so nothing is written.
void verify_block(const CommandFrame& frame, const std::string& output, const std::vector<uint8_t>& block,
                  const std::vector<midi::FittedTune>& tunes) {
    auto check = formats::check_block(block);
    std::string problem = check.errors.empty() ? "" : check.errors.front();
    for (size_t i = 0; problem.empty() && i < tunes.size(); ++i) {
        if (i >= check.tunes.size() || !check.tunes[i].playable())
            problem = "tune " + std::to_string(i) + " does not read back" +
                      (i < check.tunes.size() ? ": " + check.tunes[i].errors.front() : "");
        else if (formats::block_tune_image(block, static_cast<int>(i)) != tunes[i].packed.image)
            problem = "tune " + std::to_string(i) + " reads back differently from the image built";
        else if (tunes[i].packed.image.size() + (tunes[i].packed.packing == formats::TunePacking::c) >
                 midi::kLogicalPositions)
            problem = "tune " + std::to_string(i) + " reaches past the driver's 65,536 positions";
    }
    if (!problem.empty()) frame.fail(output + ": internal error, block not written: " + problem, kExitBadInput);
}

nlohmann::json report_json(const std::vector<std::string>& inputs, const std::vector<midi::FittedTune>& tunes) {
    using nlohmann::json;
    json out = {{"tunes", json::array()}};
    for (size_t i = 0; i < tunes.size(); ++i) {
        const auto& t = tunes[i];
        const auto& r = t.built.report;
        json dropped = json::object();
        for (const auto& [why, n] : r.dropped) dropped[why] = n;
        out["tunes"].push_back({
            {"tune", i},
            {"file", inputs[i]},
            {"passthrough", r.passthrough},
            {"mode", r.percussive ? "percussive" : "melodic"},
            {"voices", r.voices_used},
            {"notes_in", r.notes},
            {"notes_played", r.notes_played},
            {"notes_cut", r.notes_cut},
            {"timing_error_max_ms", r.timing_error_max_ms},
            {"timing_error_mean_ms", r.timing_error_mean_ms},
            {"pedal_notes_shortened", r.pedal_notes_shortened},
            {"timbre_events", r.timbre_events},
            {"drums_substituted", r.drums_substituted},
            {"drum_substitutes", r.drum_substitutes},
            {"drums_merged", r.drums_merged},
            {"melodic_sounds_merged", r.sounds_merged},
            {"second_voices", r.second_voices},
            {"second_voices_missed", r.second_voices_missed},
            {"channels_dropped", r.channels_dropped},
            {"dropped", dropped},
            {"image_bytes", t.packed.image.size()},
            {"bytes", t.packed.data.size()},
            {"packing", formats::tune_packing_name(t.packed.packing)},
            {"seconds_in", r.length_s},
            {"seconds_kept", r.stopped_at_s.value_or(r.length_s)},
            {"stopped", r.stopped_at_s.has_value()},
            {"stopped_why", t.why_stopped},
            {"gave_way", t.gave_way},
            {"warnings", r.warnings},
        });
    }
    return out;
}

std::vector<formats::TunePacking> allowed_packings(const std::string& pack) {
    using formats::TunePacking;
    if (pack == "none") return {TunePacking::plain};
    if (pack == "C") return {TunePacking::C};
    if (pack == "c") return {TunePacking::c};
    return {TunePacking::plain, TunePacking::C, TunePacking::c};
}

void run(const CommandFrame& frame, const BuildArgs& a) {
    for (const std::string& input : a.inputs)
        if (formats::same_file(input, a.output))
            frame.fail(a.output + ": is one of the MIDI files; give another output", kExitBadInput);
    if (!a.bank.empty() && formats::same_file(a.bank, a.output))
        frame.fail(a.output + ": is the bank; give another output", kExitBadInput);
    midi::BuildOptions options;
    options.mode = a.mode == "melodic"      ? midi::VoiceMode::melodic
                   : a.mode == "percussive" ? midi::VoiceMode::percussive
                                            : midi::VoiceMode::automatic;
    options.cut = a.cut == "longest" ? midi::CutChoice::longest : midi::CutChoice::oldest;
    options.late_ticks = a.late;
    midi::Bank bank;
    if (!a.bank.empty()) {
        try {
            bank = midi::load_bank(a.bank);
        } catch (const midi::BankFileError& e) {
            frame.fail(a.bank + ": " + e.what(), kExitFileError);
        } catch (const midi::BankError& e) {
            frame.fail(a.bank + ": " + e.what(), kExitBadInput);
        }
        options.bank = &bank;
    }
    auto allowed = allowed_packings(a.pack);
    std::vector<midi::FitMeasure> measures;
    for (const auto& word : a.fit)
        if (word != "none") measures.push_back(*midi::fit_measure(word));
    std::vector<std::vector<uint8_t>> tunes;
    std::vector<std::string> packings;
    std::vector<midi::FittedTune> built_tunes;
    // The report waits for the whole block: a failed build prints only its one error line.
    std::string report;
    auto say = [&](const std::string& line) { report += line + "\n"; };
    for (size_t i = 0; i < a.inputs.size(); ++i) {
        const std::string& path = a.inputs[i];
        auto bytes = read_all(frame, path);
        // A file of another kind is named for what it is, not as a broken MIDI file.
        if (const auto other = formats::recognise_other_file(bytes); other && !other->midi)
            frame.fail(path + ": " + other->what + ", not a Standard MIDI File; " + formats::other_file_advice(*other, path),
                       kExitBadInput);
        midi::FittedTune fitted;
        try {
            fitted = midi::build_to_fit(midi::read_smf(bytes), options, allowed, measures);
        } catch (const formats::BlockError& e) {
            // Only a packing asked for by name can fail to pack.
            const bool named = a.pack == "C" || a.pack == "c";
            frame.fail(path + ": " + e.what() +
                           (named ? "; --pack " + a.pack +
                                        " cannot store this tune: use --pack auto (picks one that fits) or --pack none"
                                  : ""),
                       kExitBadInput);
        } catch (const std::runtime_error& e) {
            frame.fail(path + ": " + e.what(), kExitBadInput);
        }
        const auto& built = fitted.built;
        std::string key = i < 9 ? std::to_string(i + 1) : i < 35 ? std::string(1, char('a' + i - 9)) : "none";
        say(path + " -> tune " + std::to_string(i) + " (key " + key + ")");
        for (const auto& line : midi::builder::report_lines(built.report)) say("  " + line);
        if (!fitted.why_stopped.empty()) say("  " + fitted.why_stopped);
        for (const auto& g : fitted.gave_way) say("  to fit the block: " + g);
        say("  packing " + std::string(formats::tune_packing_name(fitted.packed.packing)) + ", " +
            std::to_string(fitted.packed.data.size()) + " bytes (image " + std::to_string(fitted.packed.image.size()) +
            (fitted.packed.image != built.image ? ", shaped for the pair dictionary from " + std::to_string(built.image.size())
                 : "") +
            ")");
        tunes.push_back(fitted.packed.data);
        packings.push_back(formats::tune_packing_name(fitted.packed.packing));
        built_tunes.push_back(std::move(fitted));
    }
    std::vector<uint8_t> block;
    try {
        block = formats::write_block(tunes);
    } catch (const formats::BlockError& e) {
        std::size_t total = 2 + 2 * tunes.size();
        for (const auto& t : tunes) total += t.size();
        if (total > 0xFFFF && tunes.size() > 1) explain_overfull(frame, a.inputs, tunes, packings, a.pack);
        frame.fail(a.output + ": " + e.what(), kExitBadInput);
    }
    verify_block(frame, a.output, block, built_tunes);
    if (tunes.size() > 35)
        say("warning: the tester's keys reach only the first 35 of " + std::to_string(tunes.size()) + " tunes");
    if (tunes.size() > 128)
        say("warning: tunes 128 to " + std::to_string(tunes.size() - 1) +
            " can never be started (a start request takes tune numbers 0 to 127)");
    if (a.output == "-") {
        // Standard output: the block, whole, once it is built.
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() || std::fflush(stdout) != 0)
            frame.fail(std::string("standard output: cannot write (") + std::strerror(errno) + ")", kExitFileError);
    } else {
        try {
            write_file_atomically(a.output, block);
        } catch (const std::runtime_error& e) {
            frame.fail(e.what(), kExitFileError);
        }
    }
    if (!a.report_json.empty()) {
        try {
            std::string text = report_json(a.inputs, built_tunes).dump(2) + "\n";
            write_file_atomically(a.report_json, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        } catch (const std::runtime_error& e) {
            frame.fail(e.what(), kExitFileError);
        }
    }
    say(a.output + ": " + std::to_string(tunes.size()) + " tunes, " + std::to_string(block.size()) + " bytes");
    if (!a.quiet) std::fputs(report.c_str(), stderr);
}

}  // namespace

void define_build(CLI::App& command, const CommandFrame& frame) {
    auto args = std::make_shared<BuildArgs>();
    auto* cmd = command.description("Build a tune block from standard MIDI files, one tune per file");
    cmd->footer(std::string("The report counts the voices a tune uses.\n") + kVoiceNumbering);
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
                    "pairs from the first byte, c from the second; an image with more pairs is rewritten, where "
                    "the driver cannot tell, to have fewer), auto (the smallest of the three that works). With C "
                    "or c a tune whose pairs stay above 256 does not fit, and --fit applies. Packing saves block "
                    "bytes, not the 65,536 positions the driver reads a tune through")
        ->check(CLI::IsMember({"auto", "none", "C", "c"}));
    cmd->add_option("--cut", args->cut,
                    "When every voice is busy, the note that gives way: oldest (the oldest note of the new "
                    "note's channel, else of all) or longest (the note held longest from now: fewer cuts)")
        ->check(CLI::IsMember({"oldest", "longest"}));
    cmd->add_option("--late", args->late,
                    "A note that finds every voice keyed on in its own driver tick waits up to this many ticks "
                    "(20 ms each) for one and sounds late; 0 cuts it")
        ->check(CLI::Range(0u, 50u))
        ->capture_default_str();
    cmd->add_option("--fit", args->fit,
                    "What may give way, in this order, when a tune does not fit a block whole: merge-drums (drum "
                    "sounds merged harder, then one sound per drum voice), fewer-timbres (melodic sounds that differ "
                    "little play as one; then, in as few stretches of 16 beats as make it fit, those with the most "
                    "timbre events first, no more sounds than voices and each sound voices of its own), drop-quietest (the quietest "
                    "channels left out, one at a time, at most half of them), end (the tune stopped where it "
                    "fits), or none")
        ->delimiter(',')
        ->check(CLI::IsMember({"merge-drums", "fewer-timbres", "drop-quietest", "end", "none"}))
        ->capture_default_str();
    cmd->add_option("--report-json", args->report_json,
                    "Also write the report as JSON: per tune the notes in and played, cuts, the largest and mean "
                    "timing error, timbre events, bytes, seconds kept, and what was dropped and why");
    cmd->add_flag("-q,--quiet", args->quiet, "No report on standard error");
    cmd->callback([frame, args] { run(frame, *args); });
}

}  // namespace tuneblk
