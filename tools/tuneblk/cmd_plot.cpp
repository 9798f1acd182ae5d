// tuneblk plot: a piano roll of one tune as the chip plays it.
#include <memory>
#include <string>

#include "tools/tuneblk/command_registry.h"
#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/piano_roll.h"
#include "tools/tuneblk/output_target.h"
#include "tools/tuneblk/command_line.h"

namespace tuneblk {
namespace {

struct PlotOptions {
    std::string block;
    std::string tune;
    std::string out;
    std::string type;
    unsigned loops = 1;
    unsigned voice_base = 0;
};

void run_plot(const PlotOptions& o) {
    const std::string cmd = "plot";
    const BlockFile block = read_block_or_exit(cmd, o.block);
    const TuneChoice choice = tune_choice_or_exit(cmd, o.tune, false);
    const auto target = output_target_or_exit(cmd, o.out, o.type);
    PlotKind kind;
    if (!plot_kind_for(target->typed_name(), kind)) {
        complain(cmd, o.out + ": unknown picture type (use .png or .svg, or -t png|svg)");
        throw ExitCode{kExitBadInput};
    }
    require_playable_or_exit(cmd, block, choice.tune);
    refuse_output_over_input_or_exit(cmd, block, o.out);
    PlayRequest play;
    play.tune = choice.tune;
    play.repeat = choice.repeat || o.loops > 1;
    play.plays = o.loops;
    play.voice_base = static_cast<std::uint8_t>(o.voice_base);

    Rig rig;
    rig.chip().set_synthesis(false);  // the notes come from the writes: no sample is used
    rig.load_block_bytes(block.bytes);
    ChipNoteDecoder notes;
    RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) { notes.write(reg, value, t); });
    rig.bus().add_observer(tap);
    PlayOutcome outcome;
    try {
        outcome = play_tune(rig, play, nullptr);
    } catch (const ReadPastEnd& e) {
        rig.bus().remove_observer(tap);
        complain(cmd, block.name + ": tune " + std::to_string(choice.tune) + ": " + e.message());
        throw ExitCode{kExitBadInput};
    } catch (const StartRefused&) {
        rig.bus().remove_observer(tap);
        complain(cmd, block.name + ": tune " + std::to_string(choice.tune) + ": the driver refused to start it");
        throw ExitCode{kExitBadInput};
    }
    rig.bus().remove_observer(tap);
    notes.finish(outcome.end_time);

    const std::string title = std::filesystem::path(block.name).filename().string() + ", tune " +
                              std::to_string(choice.tune) + (play.repeat ? " (repeating)" : "");
    try {
        write_piano_roll(notes.tune(), title, target->path(), kind);
    } catch (const std::runtime_error& e) {
        complain(cmd, e.what());
        throw ExitCode{kExitFileError};
    }
    deliver_or_exit(cmd, *target);
}

void add_plot(CLI::App& app) {
    auto o = std::make_shared<PlotOptions>();
    CLI::App* c = app.add_subcommand("plot", "Piano roll of one tune as it plays, PNG or SVG");
    c->add_option("block", o->block, "Tune block file")->required();
    c->add_option("--tune", o->tune, "Tune number (0x80 added: repeating)")->required();
    c->add_option("-o,--output", o->out, "Output file, .png or .svg; - for standard output (with -t)")->required();
    c->add_option("-t,--type", o->type, "Format when the name does not say: png or svg");
    c->add_option("--loops", o->loops, "Plays of the tune; more than 1 starts it repeating")
        ->check(plain_range(1u, 1000u));
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->callback([o] { run_plot(*o); });
}

CommandRegistration reg{50, &add_plot};

}  // namespace
}  // namespace tuneblk
