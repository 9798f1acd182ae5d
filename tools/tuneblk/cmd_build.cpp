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
#include "midi/block_build.h"
#include "formats/block.h"
#include "formats/block_check.h"
#include "formats/file_signature.h"
#include "formats/replacing_file.h"
#include "midi/builder.h"
#include "midi/builder_fit.h"
#include "midi/smf.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "formats/run_files.h"
#include "tools/tuneblk/input_file.h"
#include "tools/tuneblk/output_file.h"
#include "tools/tuneblk/voice_numbering.h"

#include <nlohmann/json.hpp>

namespace tuneblk {
namespace {

// Turns standard MIDI files into a single tune block through a command whose options CLI11 parses
// into one shared argument struct. The command's callback first refuses clashing file names, then
// translates the option words into build settings, loads the bank if one was named, and hands the
// block builder a function that reads an input by its index. The block is written before the JSON
// report, and the text report comes last, on standard error, so a run that fails earlier prints no
// report. Option words are checked while the command line is parsed, and the later code relies on
// that.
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

// Serves the block builder's reader in run(), one call for one input. It asks twice whether the
// file is of another kind: first from the path, then from the bytes it has read. Its callers count
// on frame.fail not returning, since bytes would otherwise go on half-checked.
std::vector<uint8_t> read_all(const CommandFrame& frame, const std::string& path) {
    // A file of another kind is named for what it is, before its size or its MIDI is judged.
    if (const auto other = other_kind_of_file(path, formats::InputKind::midi)) frame.fail(*other, kExitBadInput);
    std::vector<uint8_t> bytes;
    try {
        // The size limit is handed to the reader, so a file over it is refused here and never
        // reaches the MIDI code.
        bytes = read_input_bytes(path, kMaxMidiFileBytes);
    } catch (const InputFileError& e) {
        frame.fail(path + ": " + e.what(), kExitFileError);
    }
    if (const auto other = formats::recognise_input(bytes, formats::InputKind::midi))
        frame.fail(formats::other_kind_message(*other, formats::InputKind::midi, path), kExitBadInput);
    return bytes;
}

// Entry i pairs inputs[i] with tunes[i], so the tunes must stand in the order of the input files
// and be no more than they are.
nlohmann::json report_json(const std::vector<std::string>& inputs, const std::vector<midi::FittedTune>& tunes) {
    using nlohmann::json;
    json out = {{"tunes", json::array()}};
    for (size_t i = 0; i < tunes.size(); ++i) {
        const auto& t = tunes[i];
        const auto& r = t.built.report;
        // Begun as an explicit object so that a tune that dropped nothing shows {} and not null.
        json dropped = json::object();
        for (const auto& [why, n] : r.dropped) dropped[why] = n;
        // The keys are what readers of the JSON depend on. The times work as a group: a 90-second
        // tune stopped at 60 gives seconds_in 90, seconds_kept 60 and stopped true, while an
        // unstopped one gives 90, 90 and false, as the missing stop time falls back to the full
        // length.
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

// Each stage ends the command through frame.fail when it goes wrong, so the stages after it can
// take its results as good. The exit code tells a file that could not be read or written
// (kExitFileError) from input that was read but is of no use (kExitBadInput).
void run(const CommandFrame& frame, const BuildArgs& a) {
    // All the names of the run are gathered before anything is read or written, so that an output
    // which would land on an input, or on the other output, is refused while the files are still
    // untouched.
    formats::RunFiles files;
    for (const std::string& input : a.inputs) files.input(input, "one of the MIDI files");
    if (!a.bank.empty()) files.input(a.bank, "the bank");
    files.output(a.output, "the block (-o)");
    if (!a.report_json.empty()) files.output(a.report_json, "the report (--report-json)");
    if (const auto clash = files.clash()) frame.fail(*clash, kExitBadInput);
    midi::BuildOptions options;
    // The option check admits three words, so what is neither melodic nor percussive here is auto.
    options.mode = a.mode == "melodic"      ? midi::VoiceMode::melodic
                   : a.mode == "percussive" ? midi::VoiceMode::percussive
                                            : midi::VoiceMode::automatic;
    options.cut = a.cut == "longest" ? midi::CutChoice::longest : midi::CutChoice::oldest;
    options.late_ticks = a.late;
    // Declared outside the if because options keeps a pointer to it, and the copy in build_options
    // carries the same pointer. It has to live until build_block has returned.
    midi::Bank bank;
    if (!a.bank.empty()) {
        if (const auto fault = bank_input_fault(a.bank)) frame.fail(*fault, kExitBadInput);
        // The two catches differ in their exit code: a bank file that cannot be read is a file
        // error, a bank whose content is at fault is bad input.
        try {
            bank = midi::load_bank(a.bank);
        } catch (const midi::BankFileError& e) {
            frame.fail(a.bank + ": " + e.what(), kExitFileError);
        } catch (const midi::BankError& e) {
            frame.fail(a.bank + ": " + e.what(), kExitBadInput);
        }
        options.bank = &bank;
    }
    midi::BlockBuildOptions build_options;
    build_options.build = options;
    build_options.pack = a.pack;
    // The order of the words is kept, as it is the order in which things give way. "none" adds
    // nothing, so alone it leaves the list empty, and "merge-drums,none,end" gives two measures.
    // The result of fit_measure is dereferenced unchecked, which holds only while the words
    // admitted by --fit are ones it knows.
    for (const auto& word : a.fit)
        if (word != "none") build_options.measures.push_back(*midi::fit_measure(word));
    // The report waits for the whole block: a failed build prints only its one error line.
    midi::BlockBuild built;
    // An error may carry notes as well as its message. They are printed first, because frame.fail
    // ends the command.
    try {
        built = midi::build_block(a.inputs, [&](std::size_t i) { return read_all(frame, a.inputs[i]); }, build_options, a.output);
    } catch (const midi::BlockBuildError& e) {
        for (const auto& line : e.notes) frame.complain(line);
        frame.fail(e.what(), kExitBadInput);
    }
    const std::vector<uint8_t>& block = built.block;
    std::string report;
    for (const auto& line : built.report) report += line + "\n";
    // A short write may show only when the buffer is flushed, so the flush is part of the test and
    // not left to the program's exit.
    if (a.output == "-") {
        // Standard output: the block, whole, once it is built.
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() || std::fflush(stdout) != 0)
            frame.fail(std::string("standard output: cannot write (") + std::strerror(errno) + ")", kExitFileError);
    } else {
        // The old block stays in place until the new one can replace it whole, so a failed write
        // does not leave half a block under the output name.
        try {
            write_file_atomically(a.output, block);
        } catch (const std::runtime_error& e) {
            frame.fail(e.what(), kExitFileError);
        }
    }
    // Comes after the block is written: a report file that fails ends the command with an error,
    // but the block is already there.
    if (!a.report_json.empty()) {
        try {
            // The text needs a name of its own, since the span below only points into it.
            std::string text = report_json(a.inputs, built.tunes).dump(2) + "\n";
            write_file_atomically(a.report_json, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        } catch (const std::runtime_error& e) {
            frame.fail(e.what(), kExitFileError);
        }
    }
    // The summary closes the report. It goes to standard error because standard output may be
    // carrying the block itself.
    report += midi::block_summary(a.output, built) + "\n";
    if (!a.quiet) std::fputs(report.c_str(), stderr);
}

}  // namespace

void define_build(CLI::App& command, const CommandFrame& frame) {
    // CLI11 keeps references to these fields and fills them during parsing, after this function
    // has returned. The callback's copy of the pointer keeps the struct alive until then.
    auto args = std::make_shared<BuildArgs>();
    auto* cmd = command.description("Build a tune block from standard MIDI files, one tune per file");
    cmd->footer(std::string("The report counts the voices a tune uses.\n") + kVoiceNumbering);
    cmd->add_option("-o,--output", args->output, "The tune block to write; - for standard output")->required();
    cmd->add_option("inputs", args->inputs, "Standard MIDI files (format 0 or 1)")->required();
    cmd->add_option("--mode", args->mode,
                    "Voices: melodic (nine), percussive (six and five drums), auto (percussive when the file has a drum channel)")
        ->check(one_of({"melodic", "percussive", "auto"}));
    // No check is attached here: run() tests the bank and reports its faults with the matching
    // exit code.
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
        ->check(one_of({"auto", "none", "C", "c"}));
    cmd->add_option("--cut", args->cut,
                    "When every voice is busy, the note that gives way: oldest (the oldest note of the new "
                    "note's channel, else of all) or longest (the note held longest from now: fewer cuts)")
        ->check(one_of({"oldest", "longest"}));
    // The upper bound of 50 ticks, at 20 ms each, lets a note sound at most one second late.
    cmd->add_option("--late", args->late,
                    "A note that finds every voice keyed on in its own driver tick waits up to this many ticks "
                    "(20 ms each) for one and sounds late; 0 cuts it")
        ->check(plain_range(0, 50))
        ->capture_default_str();
    // The delimiter splits one argument into words before they are checked, so "merge-drums,end"
    // passes as two valid words. A new word has to be added to the check here and be known to
    // midi::fit_measure, or run() would dereference an empty result.
    cmd->add_option("--fit", args->fit,
                    "What may give way, in this order, when a tune does not fit a block whole: merge-drums (drum "
                    "sounds merged harder, then one sound per drum voice), fewer-timbres (melodic sounds that differ "
                    "little play as one; then, in as few stretches of 16 beats as make it fit, those with the most "
                    "timbre events first, no more sounds than voices and each sound voices of its own), drop-quietest (the quietest "
                    "channels left out, one at a time, at most half of them), end (the tune stopped where it "
                    "fits), or none")
        ->delimiter(',')
        ->check(one_of({"merge-drums", "fewer-timbres", "drop-quietest", "end", "none"}))
        ->capture_default_str();
    cmd->add_option("--report-json", args->report_json,
                    "Also write the report as JSON: per tune the notes in and played, cuts, the largest and mean "
                    "timing error, timbre events, bytes, seconds kept, and what was dropped and why");
    cmd->add_flag("-q,--quiet", args->quiet, "No report on standard error");
    // frame is captured by copy and args by shared pointer, so nothing in the callback refers to
    // this function's locals.
    cmd->callback([frame, args] { run(frame, *args); });
}

}  // namespace tuneblk
