// tuneblk render: plays tunes on the virtual clock and writes the chip's output to WAV or FLAC.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/tuneblk/command_registry.h"
#include "player/render_audio.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/progress_bar.h"

namespace tuneblk {
namespace {

struct RenderOptions {
    std::string block;
    std::string tune;
    std::string out;
    std::uint32_t rate = kChipFileRate;
    std::optional<double> seconds;
    unsigned loops = 1;
    unsigned voice_base = 0;
    double tail = 2.0;
};

void run_render(const RenderOptions& o) {
    const std::string cmd = "render";
    const BlockFile block = read_block_or_exit(cmd, o.block);
    const TuneChoice choice = tune_choice_or_exit(cmd, o.tune, true);
    audio::FileKind kind;
    if (!audio::file_kind_for(o.out, kind)) {
        complain(cmd, o.out + ": unknown audio file type (use .wav or .flac)");
        throw ExitCode{kExitBadInput};
    }

    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    std::vector<unsigned> tunes;
    if (choice.all) {
        for (unsigned t = 0; t < check.count; ++t) tunes.push_back(t);
        if (tunes.empty()) tunes.push_back(0);  // reported as the block's fault below
    } else {
        tunes.push_back(choice.tune);
    }

    bool bad = false;
    for (unsigned tune : tunes) {
        if (const auto reason = unplayable_reason(check, tune)) {
            complain(cmd, block.name + ": " + *reason);
            bad = true;
            if (!check.errors.empty()) break;
            continue;
        }
        RenderSettings s;
        s.play.tune = static_cast<std::uint8_t>(tune);
        s.play.repeat = choice.repeat || o.loops > 1;
        s.play.plays = o.loops;
        s.play.voice_base = static_cast<std::uint8_t>(o.voice_base);
        if (o.seconds) s.play.limit = static_cast<pc::PitTime>(std::llround(*o.seconds * pc::kPitHz));
        s.tail_seconds = o.tail;
        s.rate = o.rate;
        const std::filesystem::path out = choice.all ? per_tune_path(o.out, tune) : std::filesystem::path(o.out);

        std::unique_ptr<ProgressBar> bar;
        if (stderr_is_terminal()) {
            // A silent run first, to know how long the bar is.
            const PlayOutcome dry = dry_run(block.bytes, s.play);
            const std::uint64_t total = chip_samples_until(dry.end_time) +
                                        (dry.how == PlayEnd::limit ? 0 : static_cast<std::uint64_t>(o.tail * kChipRate));
            bar = std::make_unique<ProgressBar>("rendering tune " + std::to_string(tune), total);
            s.progress = [&bar](std::uint64_t done) { bar->update(done); };
        }
        Rig rig;
        rig.load_block_bytes(block.bytes);
        try {
            const RenderReport r = render_tune(rig, s, out, kind);
            bar.reset();
            if (r.outcome.how == PlayEnd::limit && !o.seconds)
                complain(cmd, block.name + ": tune " + std::to_string(tune) + ": still playing after an hour; cut there");
        } catch (const audio::AudioFileError& e) {
            bar.reset();
            complain(cmd, e.what());
            throw ExitCode{kExitFileError};
        } catch (const StartRefused&) {
            bar.reset();
            complain(cmd, block.name + ": tune " + std::to_string(tune) + ": the driver refused to start it");
            bad = true;
        }
    }
    if (bad) throw ExitCode{kExitBadInput};
}

void add_render(CLI::App& app) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = app.add_subcommand("render", "Render tunes to WAV or FLAC as the driver plays them");
    c->add_option("block", o->block, "Tune block file")->required();
    c->add_option("--tune", o->tune, "Tune number (0x80 added: repeating), or 'all' for OUT-NN files")->required();
    c->add_option("-o,--output", o->out, "Output file, .wav or .flac")->required();
    c->add_option("--rate", o->rate, "Sample rate in Hz (resampled unless 49716)")
        ->check(CLI::Range(8000u, 384000u));
    c->add_option("--seconds", o->seconds, "Stop after this many seconds")->check(CLI::PositiveNumber);
    c->add_option("--loops", o->loops, "Plays of the tune; more than 1 starts it repeating")
        ->check(CLI::Range(1u, 1000u));
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(CLI::Range(0u, 255u));
    c->add_option("--tail", o->tail, "Seconds of release after the end (stops early once silent)")
        ->check(CLI::Range(0.0, 60.0));
    c->callback([o] { run_render(*o); });
}

CommandRegistration reg{30, &add_render};

}  // namespace
}  // namespace tuneblk
