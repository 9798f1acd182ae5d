// tuneblk unpack: every tune of a block as a plain standard MIDI file, ready for any MIDI tool
// and for building again; with --gm, as a General MIDI file that a GM player plays like the tune.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "formats/block.h"
#include "formats/block_check.h"
#include "formats/file_signature.h"
#include "midi/bank.h"
#include "midi/gm_export.h"
#include "midi/smf.h"
#include "formats/replacing_file.h"
#include "tools/tuneblk/command_input.h"
#include "formats/run_files.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/input_file.h"
#include "tools/tuneblk/output_file.h"

namespace tuneblk {
namespace {

struct UnpackArgs {
    BlockOption block;
    std::string dir = ".";
    TuneOption tune;  // one tune only; with -o - to standard output
    bool gm = false;
    std::string bank;  // names the timbres for --gm; the built-in bank when empty
};

// The exit code tells the two failures apart: 1 for a BankFileError, 2 for a BankError or a fault
// found before loading. Since fail never returns, no path falls off the end without a bank.
midi::Bank bank_or_exit(const CommandFrame& frame, const std::string& path) {
    if (path.empty()) return midi::builtin_bank();
    if (const auto fault = bank_input_fault(path)) frame.fail(*fault, kExitBadInput);
    try {
        return midi::load_bank(path);
    } catch (const midi::BankFileError& e) {
        frame.fail(path + ": " + e.what(), kExitFileError);
    } catch (const midi::BankError& e) {
        frame.fail(path + ": " + e.what(), kExitBadInput);
    }
}

// The tune's image as a General MIDI file; nothing, once said why, when it cannot be one.
std::optional<std::vector<uint8_t>> gm_image(const CommandFrame& frame, const std::string& block, size_t tune,
                                             const std::vector<uint8_t>& image, const midi::Bank& bank) {
    try {
        midi::GmExport gm = midi::gm_from_tune(midi::read_smf(image), bank);
        // Only a warning: the file is still returned, with the default sounds in it.
        if (int n = gm.report.sounds_by_default)
            frame.complain(block + ": tune " + std::to_string(tune) + ": " + std::to_string(n) +
                           (n == 1 ? " timbre is" : " timbres are") +
                           " near no instrument of the bank; played as program 1 (Acoustic Grand Piano) or the "
                           "voice's own drum");
        // bytes is a member of a local, which a plain return would copy; the move avoids that.
        return std::move(gm.bytes);
    } catch (const midi::SmfError& e) {
        // The complaint is made here, so a caller that gets nothing must not report the tune
        // again; it only decides whether to stop or go on.
        frame.complain(block + ": tune " + std::to_string(tune) + ": " + e.what());
        return std::nullopt;
    }
}

// The extension is compared in lower case, so SONG.MID counts as well.
bool names_midi_file(const std::filesystem::path& p) {
    const std::string ext = formats::lowercase_extension(p);
    return ext == ".mid" || ext == ".midi";
}

// The two branches for one tune and for all only fill images and numbers; naming, the clash check
// and the writing are then common to both. With -o - the one tune is written inside its branch and
// the function returns there.
void run(const CommandFrame& frame, const UnpackArgs& a) {
    const std::string& block_path = a.block.block;
    const report::BlockFile file = frame.read_block(block_path);
    const std::vector<uint8_t>& block = file.bytes;
    // Each tune judged as info judges it: a broken one is named and left out, the whole ones are
    // written, and a tune asked for by number depends on that tune alone.
    const formats::BlockCheck check = formats::check_block(block, file.file_size);
    // A fault of the block as a whole ends the command; faults of single tunes are kept in
    // check.tunes and judged one by one below.
    if (!check.errors.empty()) frame.fail(block_path + ": " + check.errors.front(), kExitBadInput);
    // Indexed by tune number up to the end of the branches below, where it is replaced by a list
    // of just the images to write.
    std::vector<std::vector<uint8_t>> images(check.count);
    // Puts tune t's image in images[t] and returns true, or returns false without a message; the
    // caller words the failure through fault_of and chooses between stopping and leaving the tune
    // out.
    auto read_image = [&](unsigned t) {
        if (t >= check.tunes.size() || !check.tunes[t].playable()) return false;
        try {
            bool cut_short = false;
            images[t] = formats::block_tune_image(block, static_cast<int>(t), nullptr, &cut_short);
            // A cut chunk is a warning and not a failure: the shortened image is still written and
            // does not change the exit code.
            if (cut_short)
                frame.complain(block_path + ": tune " + std::to_string(t) +
                               ": warning: its last chunk runs past the end of the block; written up to that end");
            return true;
        } catch (const formats::BlockError&) {
            return false;
        }
    };
    // Uses the first error the check recorded for the tune. The general wording is for a tune with
    // no recorded error, such as one whose image threw a BlockError after the check had passed it.
    auto fault_of = [&](unsigned t) {
        const bool named = t < check.tunes.size() && !check.tunes[t].errors.empty();
        return block_path + ": tune " + std::to_string(t) + ": " +
               (named ? check.tunes[t].errors.front() : std::string("its image cannot be read"));
    };
    // Whether bank holds a value is what makes output_of convert. It is loaded before any tune is
    // read, so an unusable bank ends the command with nothing written.
    std::optional<midi::Bank> bank;
    if (a.gm) bank = bank_or_exit(frame, a.bank);
    auto output_of = [&](size_t t) -> std::optional<std::vector<uint8_t>> {
        if (!bank) return images[t];
        return gm_image(frame, block_path, t, images[t], *bank);
    };
    bool left_out = false;
    // Runs parallel to images once the branches are done: numbers[i] is the tune whose file is
    // images[i].
    std::vector<unsigned> numbers;  // the tune each written image is
    if (!a.tune.tune.empty()) {
        const report::TuneChoice choice = frame.tune_choice(a.tune.tune, false);
        // Stops here only for a number past the block's last tune. For a tune the block does have,
        // read_image and fault_of decide, as they do when all tunes are written.
        if (const auto reason = report::unplayable_reason(check, choice.tune); reason && choice.tune >= check.count)
            frame.fail(block_path + ": " + *reason, kExitBadInput);
        if (!read_image(choice.tune)) frame.fail(fault_of(choice.tune), kExitBadInput);
        const auto converted = output_of(choice.tune);
        // Thrown directly because gm_image has already said why; frame.fail would print a second
        // message.
        if (!converted) throw ExitCode{kExitBadInput};
        const std::vector<uint8_t>& image = *converted;
        // Returns before any folder is made and without the closing count. The flush is checked as
        // well as the write, since buffered bytes may fail only when they are pushed out.
        if (a.dir == "-") {
            // One MIDI file on standard output, for a player that reads it there (timidity -).
            if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() || std::fflush(stdout) != 0)
                frame.fail(std::string("standard output: cannot write (") + std::strerror(errno) + ")", kExitFileError);
            return;
        }
        // Lists of one entry, so that the code below can treat this like a whole block: for tune
        // 5, images[0] goes with numbers[0] = 5 and the file is tune-05.mid.
        images = {image};
        numbers = {choice.tune};
    } else if (a.dir == "-") {
        frame.fail("-o -: standard output takes one tune: add --tune N", kExitBadInput);
    } else {
        std::vector<std::vector<uint8_t>> kept;
        // With three tunes of which tune 1 is broken, kept gets two images and numbers becomes 0,
        // 2: the files are tune-00.mid and tune-02.mid, so a gap does not renumber the tunes after
        // it.
        for (unsigned t = 0; t < check.count; ++t) {
            if (!read_image(t)) {
                frame.complain(fault_of(t) + "; not written");
                left_out = true;
                continue;
            }
            auto converted = output_of(t);
            if (!converted) {  // said already
                left_out = true;
                continue;
            }
            kept.push_back(std::move(*converted));
            numbers.push_back(t);
        }
        // From here on an index into images is a position in the list and no longer a tune number.
        images = std::move(kept);
    }
    // One tune to a name that ends in .mid (and is no folder) is that file, as a user means it.
    const std::filesystem::path out = a.dir;
    const bool to_file = !a.tune.tune.empty() && names_midi_file(out) && !std::filesystem::is_directory(out);
    // A bare name such as song.mid has an empty parent, and then there is no folder to create.
    const std::filesystem::path folder = to_file ? out.parent_path() : out;
    // With an error code, create_directories reports a failure here instead of throwing, and a
    // folder that already exists is no error.
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) frame.fail(folder.string() + ": cannot create the folder (" + ec.message() + ")", kExitFileError);
    auto tune_path = [&](size_t t) {
        if (to_file) return out;
        char name[32];
        // Padded to two digits; a longer number is printed whole and still fits, as ten digits
        // make a name of 19 characters.
        std::snprintf(name, sizeof name, "tune-%02u.mid", numbers[t]);
        return std::filesystem::path(a.dir) / name;
    };
    // Checked for every tune before any is written: no half set over the block.
    formats::RunFiles files;
    files.input(block_path, "the block being read");
    for (size_t t = 0; t < images.size(); ++t) files.output(tune_path(t), "tune " + std::to_string(t) + "'s file");
    if (const auto clash = files.clash(to_file ? "give another output" : "give another folder"))
        frame.fail(*clash, kExitBadInput);
    for (size_t t = 0; t < images.size(); ++t) {
        const auto path = tune_path(t);
        try {
            // The first failure ends the command with code 1; files written earlier in the loop
            // stay where they are.
            write_file_atomically(path, images[t]);
        } catch (const std::runtime_error& e) {
            frame.fail(e.what(), kExitFileError);
        }
    }
    // The closing count goes to standard error like the complaints, after a good run too.
    frame.complain(block_path + ": " + std::to_string(images.size()) + (images.size() == 1 ? " tune" : " tunes") +
                   " written to " + a.dir);
    // Comes last so that the whole tunes are on disk before the code tells a script that some tune
    // was left out.
    if (left_out) throw ExitCode{kExitBadInput};
}

}  // namespace

void define_unpack(CLI::App& command, const CommandFrame& frame) {
    // Held by the callback too, so that the fields CLI11 writes into outlive this function.
    auto args = std::make_shared<UnpackArgs>();
    auto* cmd = command.description("Write every tune of a block as a standard MIDI file (tune-NN.mid): its own image, or General MIDI with --gm");
    add_block_option(*cmd, args->block, "block", "The tune block");
    cmd->add_option("-o,--output", args->dir,
                    "Folder for the MIDI files (made when missing); with --tune, a file name ending in .mid or .midi "
                    "for the file itself, or - for standard output");
    add_tune_option(*cmd, args->tune, "Only this tune (tune-NN.mid in the folder, or the file -o names)", false);
    // The option is kept because --bank below is tied to it: CLI11 refuses --bank without --gm.
    auto* gm = cmd->add_flag(
        "--gm", args->gm,
        "General MIDI files that play like the tune in any GM player (instead of the tune's own image, which "
        "only the driver plays right): one channel per FM voice, the drums on channel 10, a program change "
        "whenever a voice's timbre changes (the program whose instrument in the bank has that sound, else the "
        "nearest; program 1, Acoustic Grand Piano, when none is near), every note ended where the driver "
        "ends it, the tune's tempo, division and bend range kept");
    cmd->add_option("--bank", args->bank,
                    "With --gm: the bank that names the timbres, as build --bank takes it (default: the built-in "
                    "bank)")
        ->needs(gm);
    cmd->callback([frame, args] { run(frame, *args); });
}

}  // namespace tuneblk
