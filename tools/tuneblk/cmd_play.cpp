// tuneblk play: one tune through the audio device, live, on the clock the device drives; a
// one-line progress display when standard error is a terminal.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_file_writer.h"
#include "audio/output_gain.h"
#include "host/audio_host.h"
#include "host/signals.h"
#include "player/play_tune.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_registry.h"
#include "tools/tuneblk/live_play.h"
#include "tools/tuneblk/progress_bar.h"
#include "tools/tuneblk/support_cli.h"

namespace tuneblk {
namespace {

struct PlayOptions {
    std::string block;
    std::string tune;
    bool repeat = false;
    unsigned voice_base = 0;
    std::optional<double> seconds;
    std::string audio = "auto";
    unsigned buffer_ms = pc::kDefaultBufferMs;
    std::string wav;
    std::uint32_t rate = 49716;
    std::optional<double> gain_db;
};

// "  1:02.3  tick 3115  playing", redrawn in place.
void show(const LivePlayStatus& s) {
    const double seconds = static_cast<double>(s.elapsed) / pc::kPitHz;
    const int minutes = static_cast<int>(seconds / 60);
    std::fprintf(stderr, "\r  %d:%04.1f  tick %llu  %s  ", minutes, seconds - 60.0 * minutes,
                 static_cast<unsigned long long>(s.ticks), s.playing ? "playing " : "finished");
    std::fflush(stderr);
}

void run_play(const PlayOptions& o) {
    const std::string cmd = "play";
    const BlockFile block = read_block_or_exit(cmd, o.block);
    const TuneChoice choice = tune_choice_or_exit(cmd, o.tune, false);
    require_playable_or_exit(cmd, block, choice.tune);

    pc::AudioOptions audio;
    std::string error;
    pc::parse_audio_option("--audio", o.audio, audio, error);
    if (error.empty()) pc::parse_audio_option("--buffer", std::to_string(o.buffer_ms), audio, error);
    if (error.empty() && !o.wav.empty()) pc::parse_audio_option("--wav", o.wav, audio, error);
    if (error.empty()) pc::parse_audio_option("--rate", std::to_string(o.rate), audio, error);
    if (o.gain_db) audio.gain = audio::gain_factor(*o.gain_db);
    if (!error.empty()) {
        complain(cmd, error);
        throw ExitCode{kExitBadInput};
    }

    LivePlayRequest request;
    request.tune = choice.tune;
    request.repeat = choice.repeat || o.repeat;
    request.voice_base = static_cast<std::uint8_t>(o.voice_base);
    if (o.seconds) request.limit = static_cast<pc::PitTime>(std::llround(*o.seconds * pc::kPitHz));

    pc::host_signals::install();
    Rig rig;
    rig.load_block_bytes(block.bytes);
    LivePlayOutcome outcome;
    const bool progress = stderr_is_terminal();
    try {
        pc::AudioHost sound(audio, rig.chip(), rig.clock(), false);
        outcome = live_play(rig, sound, request, progress ? show : std::function<void(const LivePlayStatus&)>{});
        // A stop at the limit lets the stop-all's release fade (at most a second); Ctrl-C ends now.
        const pc::PitTime fade_end = rig.clock().now() + pc::kPitHz;
        while (outcome.how == LivePlayEnd::limit && sound.quiet_samples() < request.quiet / pc::kPitPeriodsPerChipSample &&
               rig.clock().now() < fade_end) {
            if (sound.pacer().wait_until(rig.clock(), rig.clock().now() + pc::kPitPeriodsPerDriverTick, -1) ==
                pc::Wake::kSignal)
                break;
        }
        sound.finish();
    } catch (const audio::AudioFileError& e) {
        if (progress) std::fputc('\n', stderr);
        complain(cmd, e.what());
        throw ExitCode{kExitFileError};
    } catch (const StartRefused&) {
        if (progress) std::fputc('\n', stderr);
        complain(cmd, block.name + ": tune " + std::to_string(choice.tune) + ": the driver refused to start it");
        throw ExitCode{kExitBadInput};
    }
    if (progress) std::fputc('\n', stderr);
    if (outcome.how == LivePlayEnd::signal) throw ExitCode{pc::host_signals::exit_status_for(outcome.signo)};
}

void add_play(CLI::App& app) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* c = app.add_subcommand("play", "Play one tune live through the audio device");
    c->add_option("block", o->block, "Tune block file")->required();
    c->add_option("--tune", o->tune, "Tune number (0x80 added: repeating)")->required();
    c->add_flag("--repeat", o->repeat, "Start it repeating (ends after --seconds or on Ctrl-C)");
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--seconds", o->seconds, "Stop after this many seconds")->check(above_zero());
    c->add_option("--audio", o->audio, "auto, sdl or none (none: silent, in real time)")
        ->check(CLI::IsMember({"auto", "sdl", "none"}));
    c->add_option("--buffer", o->buffer_ms, "Sound queued ahead of the device, in milliseconds")
        ->check(plain_range(1u, 500u));
    c->add_option("--wav", o->wav, "Also record what the chip produced to this WAV file");
    c->add_option("--rate", o->rate, "Rate of the recording (resampled unless 49716)")->check(plain_range(8000u, 192000u));
    c->add_option("--gain", o->gain_db, "Gain in dB on the output level (chip value / 2), device and --wav alike")
        ->type_name("DB")
        ->check(plain_range(-60.0, 60.0));
    c->callback([o] { run_play(*o); });
}

CommandRegistration reg{25, &add_play};

}  // namespace
}  // namespace tuneblk
