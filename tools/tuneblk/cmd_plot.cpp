// tuneblk plot: a piano roll of one tune as the chip plays it.
#include <memory>
#include <string>

#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/output_target.h"
#include "tools/tuneblk/piano_roll.h"
#include "tools/tuneblk/voice_numbering.h"

namespace tuneblk {
namespace {

// Plays one tune without producing sound and draws the notes recovered from its register writes.
// define_plot binds the options; run_plot opens the block and the output together, then lets the
// driver run on a Rig whose bus is watched by a RegisterTap. The tap passes each write with its
// time to the ChipNoteDecoder, and the finished notes go to write_piano_roll. The output is
// delivered only once the whole picture is written.
struct PlotOptions {
    BlockOption block;
    TuneOption tune;
    OutputOptions output;
    unsigned loops = 1;
    unsigned voice_base = 0;
};

void run_plot(const CommandFrame& frame, const PlotOptions& o) {
    // Has no initial value: the lambda fills it while open_tune_output runs, and write_piano_roll
    // reads it later.
    PlotKind kind;
    const TuneOutput run =
        open_tune_output(frame, o.block, o.tune, o.output, TuneScope::one,
                         [&kind](const std::filesystem::path& name) { return plot_kind_for(name, kind); },
                         "unknown picture type (use .png or .svg, or -t png|svg)");
    const report::BlockFile& block = run.block;
    const report::TuneChoice& choice = run.choice;
    player::PlayRequest play;
    play.tune = choice.tune;
    // More than one play needs a repeating start. --loops 3 gives repeat with 3 plays; a number
    // with 0x80 added and no --loops gives repeat with 1.
    play.repeat = choice.repeat || o.loops > 1;
    play.plays = o.loops;
    play.voice_base = static_cast<std::uint8_t>(o.voice_base);

    player::Rig rig;
    rig.chip().set_synthesis(false);  // the notes come from the writes: no sample is used
    rig.load_block_bytes(block.bytes);
    player::ChipNoteDecoder notes;
    player::RegisterTap tap([&](std::uint8_t reg, std::uint8_t value, pc::PitTime t) { notes.write(reg, value, t); });
    // Attached before play_tune, so the decoder misses none of the writes the tune makes.
    rig.bus().add_observer(tap);
    player::PlayOutcome outcome;
    try {
        outcome = player::play_tune(rig, play, nullptr);
    } catch (const player::ReadPastEnd& e) {
        // tap was declared after rig and is destroyed first, so each way out detaches it before
        // the bus could be left with an observer that is gone.
        rig.bus().remove_observer(tap);
        frame.fail(block.name + ": tune " + std::to_string(choice.tune) + ": " + e.message(), kExitBadInput);
    } catch (const player::StartRefused&) {
        rig.bus().remove_observer(tap);
        frame.fail(block.name + ": tune " + std::to_string(choice.tune) + ": the driver refused to start it", kExitBadInput);
    }
    rig.bus().remove_observer(tap);
    // A note still held when playing stops has no write to end it, so the decoder is told the end
    // time.
    notes.finish(outcome.end_time);

    const std::string title = std::filesystem::path(block.name).filename().string() + ", tune " +
                              std::to_string(choice.tune) + (play.repeat ? " (repeating)" : "");
    try {
        write_piano_roll(notes.tune(), title, run.target->path(), kind);
    } catch (const std::runtime_error& e) {
        frame.fail(e.what(), kExitFileError);
    }
    frame.deliver(*run.target);
}

}  // namespace

void define_plot(CLI::App& command, const CommandFrame& frame) {
    auto o = std::make_shared<PlotOptions>();
    CLI::App* c = command.description("Piano roll of one tune as it plays, PNG or SVG");
    c->footer(kVoiceNumbering);
    add_block_option(*c, o->block);
    add_tune_option(*c, o->tune, "Tune number (0x80 added: repeating)", true);
    add_output_options(*c, o->output, "Output file, .png or .svg; - for standard output (with -t)",
                       "Format when the name does not say: png or svg");
    c->add_option("--loops", o->loops, "Plays of the tune; more than 1 starts it repeating")
        ->check(plain_range(1u, 1000u));
    // Keeps the value within what the std::uint8_t cast in run_plot can hold.
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->callback([frame, o] { run_plot(frame, *o); });
}

}  // namespace tuneblk
