// tuneblk export: one tune's chip register writes as a VGM 1.51 or DRO 2.0 log.
#include <memory>
#include <string>

#include "formats/vgm_writer.h"
#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/output_target.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"

namespace tuneblk {
namespace {

struct ExportOptions {
    BlockOption block;
    TuneOption tune;
    OutputOptions output;
    unsigned loops = 1;
    unsigned voice_base = 0;
    double tail = 2.0;
};

void run_export(const CommandFrame& frame, const ExportOptions& o) {
    player::ChipLogKind kind;
    const TuneOutput run =
        open_tune_output(frame, o.block, o.tune, o.output, TuneScope::one,
                         [&kind](const std::filesystem::path& name) { return player::chip_log_kind_for(name, kind); },
                         "unknown log file type (use .vgm or .dro, or -t vgm|dro)");
    const report::BlockFile& block = run.block;
    const report::TuneChoice& choice = run.choice;
    player::ExportSettings s;
    s.play.tune = choice.tune;
    s.play.repeat = choice.repeat || o.loops > 1;
    s.play.plays = o.loops;
    s.play.voice_base = static_cast<std::uint8_t>(o.voice_base);
    s.tail_seconds = o.tail;
    s.block_name = block.name;
    player::Rig rig;
    rig.load_block_bytes(block.bytes);
    try {
        const player::ExportReport r = export_tune(rig, s, run.target->path(), kind);
        frame.deliver(*run.target);
        if (r.outcome.how == player::PlayEnd::limit)
            frame.complain(block.name + ": tune " + std::to_string(choice.tune) + ": still playing after an hour; cut there");
    } catch (const formats::ChipLogError& e) {
        frame.fail(e.what(), kExitFileError);
    } catch (const player::ReadPastEnd& e) {
        frame.fail(block.name + ": tune " + std::to_string(choice.tune) + ": " + e.message(), kExitBadInput);
    } catch (const player::LogTooLarge& e) {
        frame.fail(e.what(), kExitBadInput);
    } catch (const player::StartRefused&) {
        frame.fail(block.name + ": tune " + std::to_string(choice.tune) + ": the driver refused to start it", kExitBadInput);
    }
}

}  // namespace

void define_export(CLI::App& command, const CommandFrame& frame) {
    auto o = std::make_shared<ExportOptions>();
    CLI::App* c = command.description("Log one tune's chip writes as VGM (loops at the restart) or DRO");
    add_block_option(*c, o->block);
    add_tune_option(*c, o->tune, "Tune number (0x80 added: repeating, and the VGM loops)", true);
    add_output_options(*c, o->output, "Output file, .vgm or .dro; - for standard output (with -t)",
                       "Format when the name does not say: vgm or dro");
    c->add_option("--loops", o->loops, "Plays before the loop (VGM) or in all (DRO); more than 1 repeats")
        ->check(plain_range(1u, 1000u));
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--tail", o->tail,
                  "Longest release logged after a tune that ends, in seconds; it stops where every operator "
                  "that is heard has released to full attenuation with nothing keyed, as in render, found from "
                  "the envelopes without making a sound (a looping VGM has none)")
        ->check(plain_range(0.0, 60.0));
    c->callback([frame, o] { run_export(frame, *o); });
}

}  // namespace tuneblk
