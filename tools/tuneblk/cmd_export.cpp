// tuneblk export: one tune's chip register writes as a VGM 1.51 or DRO 2.0 log.
#include <memory>
#include <string>

#include "formats/vgm_writer.h"
#include "tools/tuneblk/command_registry.h"
#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/output_target.h"
#include "tools/tuneblk/command_line.h"

namespace tuneblk {
namespace {

struct ExportOptions {
    std::string block;
    std::string tune;
    std::string out;
    std::string type;
    unsigned loops = 1;
    unsigned voice_base = 0;
    double tail = 2.0;
};

void run_export(const ExportOptions& o) {
    const std::string cmd = "export";
    const BlockFile block = read_block_or_exit(cmd, o.block);
    const TuneChoice choice = tune_choice_or_exit(cmd, o.tune, false);
    const auto target = output_target_or_exit(cmd, o.out, o.type);
    ChipLogKind kind;
    if (!chip_log_kind_for(target->typed_name(), kind)) {
        complain(cmd, o.out + ": unknown log file type (use .vgm or .dro, or -t vgm|dro)");
        throw ExitCode{kExitBadInput};
    }
    require_playable_or_exit(cmd, block, choice.tune);
    refuse_output_over_input_or_exit(cmd, block, o.out);
    ExportSettings s;
    s.play.tune = choice.tune;
    s.play.repeat = choice.repeat || o.loops > 1;
    s.play.plays = o.loops;
    s.play.voice_base = static_cast<std::uint8_t>(o.voice_base);
    s.tail_seconds = o.tail;
    s.block_name = block.name;
    Rig rig;
    rig.load_block_bytes(block.bytes);
    try {
        const ExportReport r = export_tune(rig, s, target->path(), kind);
        deliver_or_exit(cmd, *target);
        if (r.outcome.how == PlayEnd::limit)
            complain(cmd, block.name + ": tune " + std::to_string(choice.tune) + ": still playing after an hour; cut there");
    } catch (const formats::ChipLogError& e) {
        complain(cmd, e.what());
        throw ExitCode{kExitFileError};
    } catch (const ReadPastEnd& e) {
        complain(cmd, block.name + ": tune " + std::to_string(choice.tune) + ": " + e.message());
        throw ExitCode{kExitBadInput};
    } catch (const LogTooLarge& e) {
        complain(cmd, e.what());
        throw ExitCode{kExitBadInput};
    } catch (const StartRefused&) {
        complain(cmd, block.name + ": tune " + std::to_string(choice.tune) + ": the driver refused to start it");
        throw ExitCode{kExitBadInput};
    }
}

void add_export(CLI::App& app) {
    auto o = std::make_shared<ExportOptions>();
    CLI::App* c = app.add_subcommand("export", "Log one tune's chip writes as VGM (loops at the restart) or DRO");
    c->add_option("block", o->block, "Tune block file")->required();
    c->add_option("--tune", o->tune, "Tune number (0x80 added: repeating, and the VGM loops)")->required();
    c->add_option("-o,--output", o->out, "Output file, .vgm or .dro; - for standard output (with -t)")->required();
    c->add_option("-t,--type", o->type, "Format when the name does not say: vgm or dro");
    c->add_option("--loops", o->loops, "Plays before the loop (VGM) or in all (DRO); more than 1 repeats")
        ->check(plain_range(1u, 1000u));
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--tail", o->tail,
                  "Longest release logged after a tune that ends, in seconds; it stops where every operator "
                  "that is heard has released to full attenuation with nothing keyed, as in render, found from "
                  "the envelopes without making a sound (a looping VGM has none)")
        ->check(plain_range(0.0, 60.0));
    c->callback([o] { run_export(*o); });
}

CommandRegistration reg{35, &add_export};

}  // namespace
}  // namespace tuneblk
