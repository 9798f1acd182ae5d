// tuneblk export: tunes' chip register writes as VGM 1.51, DRO 2.0 or IMF logs.
#include <memory>
#include <string>
#include <vector>

#include "formats/vgm_writer.h"
#include "player/player.h"
#include "report/info_report.h"
#include "report/tune_name.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/output_target.h"

namespace tuneblk {
namespace {

// Plays tunes of a block and logs their chip register writes to a file or standard output, for one
// tune or for all of them. The parsed options go to a shared opening step, which yields the block,
// the choice of tunes and the output target, and also settles the log format. The tunes are then
// exported one after another. A fault that concerns one tune is reported and remembered while the
// others go on, whereas a failed write ends the command. The exit code for bad input is raised
// only after the last tune.
struct ExportOptions {
    BlockOption block;
    TuneOption tune;
    OutputOptions output;
    unsigned loops = 1;
    unsigned voice_base = 0;
    double tail = 2.0;
    unsigned imf_rate = 560;
    std::string imf_type = "auto";
};

// The option admits only auto, 0 and 1, so the last branch stands for auto.
formats::ImfType imf_type_of(const std::string& word) {
    return word == "0" ? formats::ImfType::type0 : word == "1" ? formats::ImfType::type1 : formats::ImfType::automatic;
}

void run_export(const CommandFrame& frame, const ExportOptions& o) {
    // Has no value until the function passed below recognises a name or a -t word and fills it in.
    // It may be read only after open_tune_output has returned.
    player::ChipLogKind kind;
    const TuneOutput run = open_tune_output(
        frame, o.block, o.tune, o.output, TuneScope::one_or_all,
        [&kind](const std::filesystem::path& name) { return player::chip_log_kind_for(name, kind); },
        "unknown log file type (use .vgm, .dro or .imf, or -t vgm|dro|imf)");
    // These three refer into run, which therefore has to stay alive for the whole export.
    const report::BlockFile& block = run.block;
    const report::TuneChoice& choice = run.choice;
    const OutputTarget& target = *run.target;

    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    std::vector<unsigned> tunes;
    if (choice.all) {
        for (unsigned t = 0; t < check.count; ++t) tunes.push_back(t);
        if (tunes.empty()) tunes.push_back(0);  // reported as the block's fault below
    } else {
        tunes.push_back(choice.tune);
    }

    bool bad = false;
    for (const unsigned tune : tunes) {
        // Errors in check.errors belong to the block and would repeat for each tune, so the first
        // report ends the loop. Without them the reason is this tune's own, and the next tune is
        // still tried.
        if (const auto reason = report::unplayable_reason(check, tune)) {
            frame.complain(block.name + ": " + *reason);
            bad = true;
            if (!check.errors.empty()) break;
            continue;
        }
        const std::string tune_name = report::tune_title(check, tune);
        // With all tunes chosen, each gets its own path made from the output name, its number and
        // its title. A single tune uses the target's path unchanged.
        const std::filesystem::path out =
            choice.all ? report::per_tune_path(o.output.out, tune, report::tune_file_name_part(tune_name)) : target.path();
        // Checked for each tune, as a path made from the tune's name is known only here and might
        // turn out to be the block itself.
        if (!target.to_stdout()) frame.refuse_output_over_input(block, out);
        player::ExportSettings s;
        s.play.tune = static_cast<std::uint8_t>(tune);
        // More than one play needs a repeating start, even if the tune number did not ask for it:
        // --loops 3 on tune 2 starts it repeating and sets plays to 3.
        s.play.repeat = choice.repeat || o.loops > 1;
        s.play.plays = o.loops;
        s.play.voice_base = static_cast<std::uint8_t>(o.voice_base);
        s.tail_seconds = o.tail;
        s.block_name = block.name;
        s.tune_name = tune_name;
        s.imf_rate = o.imf_rate;
        s.imf_type = imf_type_of(o.imf_type);
        const std::string what = block.name + ": tune " + std::to_string(tune) + ": ";
        // A new rig for each tune, so that no chip or driver state left by one tune shows up in
        // the next one's log.
        player::Rig rig;
        rig.load_block_bytes(block.bytes);
        try {
            const player::ExportReport r = export_tune(rig, s, out, kind);
            // Comes straight after the export and is skipped when that throws, so an incomplete
            // log is not delivered.
            frame.deliver(target);
            if (r.outcome.how == player::PlayEnd::limit)
                frame.complain(what + "still playing after an hour; cut there");
            // Said only when the type was left to the program. Someone who asked for type 0 gets
            // no message.
            if (s.imf_type == formats::ImfType::automatic && r.imf_type == 0)
                frame.complain((target.to_stdout() ? std::string("standard output") : out.string()) +
                               ": written as type 0, as its entries pass the 65,535 bytes a type 1 file holds "
                               "(and so without its names)");
        } catch (const formats::ImfTooLong& e) {
            // Costs only this tune: the loop goes on. The ChipLogError below ends the command, as
            // a log that cannot be written is a file error.
            frame.complain(std::string(e.what()) + " (--imf-type 0 or auto writes it as type 0)");
            bad = true;
        } catch (const formats::ChipLogError& e) {
            frame.fail(e.what(), kExitFileError);
        } catch (const player::ReadPastEnd& e) {
            frame.complain(what + e.message());
            bad = true;
        } catch (const player::LogTooLarge& e) {
            frame.complain(e.what());
            bad = true;
        } catch (const player::StartRefused&) {
            frame.complain(what + "the driver refused to start it");
            bad = true;
        }
    }
    // Raised after the loop, so the tunes that could be exported have been delivered even when the
    // exit code reports a fault.
    if (bad) throw ExitCode{kExitBadInput};
}

}  // namespace

void define_export(CLI::App& command, const CommandFrame& frame) {
    // Shared with the callback, because CLI11 fills the fields after this function has returned.
    auto o = std::make_shared<ExportOptions>();
    CLI::App* c = command.description(
        "Log tunes' chip writes as VGM (loops at the restart), DRO or IMF (each tick's writes at one point in "
        "time), with the tune's name where the format has room: the VGM's GD3 tag, the tag after a DRO's data, "
        "a type 1 IMF's names");
    add_block_option(*c, o->block);
    add_tune_option(*c, o->tune,
                    "Tune number (0x80 added: repeating, and the VGM loops), or 'all' for OUT-NN-NAME files "
                    "(NAME from the tune's name, where it has one)",
                    true);
    add_output_options(*c, o->output, "Output file, .vgm, .dro or .imf; - for standard output (with -t)",
                       "Format when the name does not say: vgm, dro or imf");
    c->add_option("--loops", o->loops, "Plays before the loop (VGM) or in all (DRO, IMF); more than 1 repeats")
        ->check(plain_range(1u, 1000u));
    // The range is that of one byte, which makes the narrowing cast in run_export lossless.
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--tail", o->tail,
                  "Longest release logged after a tune that ends, in seconds; it stops where every operator "
                  "that is heard has released to full attenuation with nothing keyed, as in render, found from "
                  "the envelopes without making a sound (a looping VGM has none)")
        ->check(plain_range(0.0, 60.0));
    c->add_option(
         "--imf-rate", o->imf_rate,
         "IMF timer ticks a second: 560 (as most players take a .imf) or 700; the player must be told the same")
        ->check(CLI::IsMember({560u, 700u}));
    c->add_option("--imf-type", o->imf_type,
                  "IMF type: 0 (entries alone, played to the end of the file), 1 (a length word first and the "
                  "names after the entries; at most 65,535 bytes of entries) or auto: 1 where the entries fit, "
                  "else 0, said on standard error")
        ->check(CLI::IsMember({"auto", "0", "1"}));
    // Runs once parsing has filled the options and their checks have passed, so run_export does
    // not test the ranges again.
    c->callback([frame, o] { run_export(frame, *o); });
}

}  // namespace tuneblk
