// tuneblk play: the tunes of a block live through the audio device, on the clock the device
// drives. On a terminal, a one-screen view with keys to pause, restart, seek and change tunes;
// otherwise one status line on standard error when that is a terminal, or nothing.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_file_writer.h"
#include "audio/output_gain.h"
#include "formats/block_check.h"
#include "host/audio_host.h"
#include "host/console_terminal.h"
#include "host/signals.h"
#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_registry.h"
#include "tools/tuneblk/live_player.h"
#include "tools/tuneblk/progress_bar.h"
#include "tools/tuneblk/command_line.h"

namespace tuneblk {
namespace {

struct PlayOptions {
    std::string block;
    std::string tune;
    bool repeat = false;
    bool list = false;
    bool quiet = false;
    bool stats = false;
    unsigned voice_base = 0;
    std::optional<double> seconds;
    std::string audio = "auto";
    std::string buffer = "auto";
    std::string wav;
    std::uint32_t rate = 49716;
    std::optional<double> gain_db;
};

void run_play(const PlayOptions& o) {
    const std::string cmd = "play";
    const BlockFile block = read_block_or_exit(cmd, o.block);
    if (o.tune.empty() && !o.list) {
        complain(cmd, "--tune is required unless --list is given");
        throw ExitCode{kExitBadInput};
    }
    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    PlayerSetup setup;
    setup.block_name = block.name;
    setup.block = block.bytes;
    setup.repeat = o.repeat;
    if (!o.tune.empty()) {
        const TuneChoice choice = tune_choice_or_exit(cmd, o.tune, false);
        require_playable_or_exit(cmd, block, choice.tune);
        setup.repeat = choice.repeat || o.repeat;
        for (unsigned t = 0; t < check.count; ++t) {
            if (t == choice.tune) setup.first = setup.tunes.size();
            if (t == choice.tune || !unplayable_reason(check, t)) setup.tunes.push_back(static_cast<std::uint8_t>(t));
        }
    } else {
        for (unsigned t = 0; t < check.count; ++t)
            if (!unplayable_reason(check, t)) setup.tunes.push_back(static_cast<std::uint8_t>(t));
        if (setup.tunes.empty()) {
            complain(cmd, block.name + ": " + unplayable_reason(check, 0).value_or("the block holds no tune"));
            throw ExitCode{kExitBadInput};
        }
    }
    setup.list = o.list;
    setup.voice_base = static_cast<std::uint8_t>(o.voice_base);
    if (o.seconds) setup.limit = static_cast<pc::PitTime>(std::llround(*o.seconds * pc::kPitHz));

    pc::AudioOptions audio;
    std::string error;
    pc::parse_audio_option("--audio", o.audio, audio, error);
    if (error.empty()) pc::parse_audio_option("--buffer", o.buffer, audio, error);
    if (error.empty() && !o.wav.empty()) pc::parse_audio_option("--wav", o.wav, audio, error);
    if (error.empty()) pc::parse_audio_option("--rate", std::to_string(o.rate), audio, error);
    if (o.gain_db) audio.gain = audio::gain_factor(*o.gain_db);
    if (!error.empty()) {
        complain(cmd, error);
        throw ExitCode{kExitBadInput};
    }
    audio.measure = o.stats;

    // The screen wants a terminal both ways: keys in, the view out.
    const bool screen = !o.quiet && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
    setup.display = o.quiet ? PlayerDisplay::none
                    : screen ? PlayerDisplay::screen
                    : stderr_is_terminal() ? PlayerDisplay::line
                                           : PlayerDisplay::none;
    setup.display_fd = screen ? STDOUT_FILENO : STDERR_FILENO;

    pc::host_signals::install();
    // The tester's own terminal handling: raw keys while it lives, restored on every way out.
    std::unique_ptr<pc::TerminalConsole> terminal;
    if (::isatty(STDIN_FILENO) == 1) {
        terminal = std::make_unique<pc::TerminalConsole>();
        setup.keys.fd = [t = terminal.get()] { return t->key_fd(); };
        setup.keys.next = [t = terminal.get()](std::uint8_t& c) { return t->read_char_nowait(c); };
    }
    PlayerOutcome outcome;
    try {
        outcome = run_player(setup, audio);
    } catch (const audio::AudioFileError& e) {
        if (terminal) terminal->restore();
        complain(cmd, e.what());
        throw ExitCode{kExitFileError};
    } catch (const ReadPastEnd& e) {
        if (terminal) terminal->restore();
        complain(cmd, block.name + ": tune " + std::to_string(e.tune) + ": " + e.message());
        throw ExitCode{kExitBadInput};
    } catch (const StartRefused&) {
        if (terminal) terminal->restore();
        complain(cmd, block.name + ": the driver refused to start the tune");
        throw ExitCode{kExitBadInput};
    }
    if (terminal) terminal->restore();
    if (o.stats && !outcome.summary.empty()) std::fprintf(stderr, "tuneblk: play: %s\n", outcome.summary.c_str());
    // A signal that came at any moment after the handlers went in decides the status (a player
    // that ended on one found it pending too).
    if (const int signo = pc::host_signals::pending()) throw ExitCode{pc::host_signals::exit_status_for(signo)};
}

void add_play(CLI::App& app) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* c = app.add_subcommand(
        "play",
        "Play tunes live through the audio device. On a terminal: space pauses and resumes, r restarts,\n"
        "left/right seek 10 s, n/p play the next/previous tune, q or ESC quits");
    c->add_option("block", o->block, "Tune block file")->required();
    c->add_option("--tune", o->tune, "Tune number (0x80 added: repeating); required without --list");
    c->add_flag("--list", o->list, "Play every tune of the block in turn (from --tune, if given)");
    c->add_flag("--repeat", o->repeat, "Start tunes repeating (each ends after --seconds, or on a key or Ctrl-C)");
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--seconds", o->seconds, "Stop each tune after this many seconds")->check(above_zero());
    c->add_flag("--quiet", o->quiet, "Show nothing while playing");
    c->add_flag("--stats", o->stats, "At the end, print the device's underruns, the queue's range and key-to-sound times");
    c->add_option("--audio", o->audio, "auto, sdl or none (none: silent, in real time)")
        ->check(CLI::IsMember({"auto", "sdl", "none"}));
    c->add_option("--buffer", o->buffer,
                  "Sound queued ahead of the device: milliseconds (fixed), or auto (default: " +
                      std::to_string(pc::kDefaultBufferMs) + " ms, grown after an underrun up to " +
                      std::to_string(pc::kMaxAdaptiveBufferMs) + " ms)");
    c->add_option("--wav", o->wav, "Also record what the chip produced to this file, .wav or .flac");
    c->add_option("--rate", o->rate, "Rate of the recording (resampled unless 49716)")->check(plain_range(8000u, 192000u));
    c->add_option("--gain", o->gain_db, "Gain in dB on the output level (chip value / 2), device and --wav alike")
        ->type_name("DB")
        ->check(plain_range(-60.0, 60.0));
    c->callback([o] { run_play(*o); });
}

CommandRegistration reg{25, &add_play};

}  // namespace
}  // namespace tuneblk
