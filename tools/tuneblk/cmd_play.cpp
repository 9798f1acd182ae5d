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
#include "audio/dc_blocker.h"
#include "audio/output_gain.h"
#include "formats/block_check.h"
#include "host/audio_host.h"
#include "host/console_terminal.h"
#include "formats/replacing_file.h"
#include "host/signals.h"
#include "player/player.h"
#include "tools/tuneblk/command_input.h"
#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/live_player.h"
#include "tools/tuneblk/progress_bar.h"
#include "tools/tuneblk/voice_numbering.h"

namespace tuneblk {
namespace {

// Plays the tunes of a block in real time, optionally recording them or sending the register
// writes to a chip board. run_play first settles the tune list, then checks the sound, recording
// and board options, and only then touches the terminal and the serial port, so a bad option is
// refused with nothing to undo. PlayerSetup carries the tunes, display, keys and board into
// run_player, and host::AudioOptions carries the sound settings. The exceptions that come back
// become messages and exit statuses here, and a pending signal has the last word on the status.
struct PlayOptions {
    BlockOption block;
    TuneOption tune;
    bool repeat = false;
    bool list = false;
    bool quiet = false;
    bool stats = false;
    bool dc_block = false;
    unsigned voice_base = 0;
    // Unset means setup.limit is left at its default.
    std::optional<double> seconds;
    // Kept as text because run_play has to tell "auto" from an explicit choice: with a serial
    // board, auto turns the emulated sound off, while sdl keeps it beside the board.
    std::string audio = "auto";
    std::string buffer = "auto";
    std::string wav;
    std::string opl = "emulated";
    AudioOptions audio_out;
};

void run_play(const CommandFrame& frame, const PlayOptions& o) {
    const report::BlockFile block = frame.read_block(o.block.block);
    // An empty text means --tune was not given. With --list that is allowed, and the playable
    // tunes are then taken from the lowest number up.
    if (o.tune.tune.empty() && !o.list) frame.fail("--tune is required unless --list is given", kExitBadInput);
    const formats::BlockCheck check = formats::check_block(block.bytes, block.file_size);
    PlayerSetup setup;
    setup.block_name = block.name;
    setup.block = block.bytes;
    setup.repeat = o.repeat;
    if (!o.tune.tune.empty()) {
        const report::TuneChoice choice = frame.tune_choice(o.tune.tune, false);
        frame.require_playable(block, choice);
        // Either the 0x80 in the tune number or --repeat is enough to start the tunes repeating.
        setup.repeat = choice.repeat || o.repeat;
        // The list gets the other playable tunes even without --list, so that there is something
        // to change to. setup.first is an index into that list, not a tune number, and is taken
        // just before the push. With tunes 0 to 4, tune 1 unplayable and --tune 3, the list is 0,
        // 2, 3, 4 and first is 2.
        for (unsigned t = 0; t < check.count; ++t) {
            if (t == choice.tune) setup.first = setup.tunes.size();
            if (t == choice.tune || !report::unplayable_reason(check, t)) setup.tunes.push_back(static_cast<std::uint8_t>(t));
        }
    } else {
        for (unsigned t = 0; t < check.count; ++t)
            if (!report::unplayable_reason(check, t)) setup.tunes.push_back(static_cast<std::uint8_t>(t));
        // Tune 0's reason stands for the whole block here; the fallback text serves when there is
        // no such reason to give.
        if (setup.tunes.empty())
            frame.fail(block.name + ": " + report::unplayable_reason(check, 0).value_or("the block holds no tune"), kExitBadInput);
    }
    setup.list = o.list;
    setup.voice_base = static_cast<std::uint8_t>(o.voice_base);
    // The player counts time in PIT ticks, so the seconds are scaled and rounded to the nearest
    // tick.
    if (o.seconds) setup.limit = static_cast<pc::PitTime>(std::llround(*o.seconds * pc::kPitHz));

    host::AudioOptions audio;
    std::string error;
    // Each parser runs only while error is still empty, so the first fault is the one reported and
    // a later parser cannot overwrite it. The exception is --wav -, whose message replaces an
    // earlier one.
    host::parse_audio_option("--audio", o.audio, audio, error);
    if (error.empty()) host::parse_audio_option("--buffer", o.buffer, audio, error);
    // A WAV's or FLAC's header is finished when the recording ends, which a pipe cannot take.
    if (o.wav == "-") error = "--wav -: a recording goes to a file, not standard output; give a file name";
    if (error.empty() && !o.wav.empty()) host::parse_audio_option("--wav", o.wav, audio, error);
    if (error.empty()) host::parse_audio_option("--rate", std::to_string(o.audio_out.rate), audio, error);
    // Without --gain the default in host::AudioOptions stays in force.
    if (o.audio_out.gain_db) audio.gain = audio::gain_factor(*o.audio_out.gain_db);
    audio.dc_block = o.dc_block;
    const host::OplTarget opl = error.empty() ? host::parse_opl_target(o.opl, error) : host::OplTarget{};
    if (!error.empty()) frame.fail(error, kExitBadInput);
    // Has to come before run_player, which is handed the recording's name: writing over the block
    // would destroy the input.
    if (!o.wav.empty()) frame.refuse_output_over_input(block, o.wav);
    audio.measure = o.stats;
    // A board is heard in its own room: the emulated chip's sound only when asked for.
    if (opl.serial && o.audio == "auto") audio.mode = host::AudioMode::none;

    // The screen wants a terminal both ways: keys in, the view out.
    const bool screen = !o.quiet && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
    // The order of the tests matters: --quiet wins over everything, then the full view, then the
    // status line. With standard output sent to a file and the other two on a terminal, the view
    // is ruled out and the line goes to standard error.
    setup.display = o.quiet ? PlayerDisplay::none
                    : screen ? PlayerDisplay::screen
                    : stderr_is_terminal() ? PlayerDisplay::line
                                           : PlayerDisplay::none;
    setup.display_fd = screen ? STDOUT_FILENO : STDERR_FILENO;

    // Goes in before the keys turn raw and the board is opened, so that a signal arriving during
    // either is already on record for the pending() test at the end.
    host::host_signals::install(formats::remove_abandoned_outputs);
    // The tester's own terminal handling: raw keys while it lives, restored on every way out.
    std::unique_ptr<host::TerminalConsole> terminal;
    // Only standard input is tested, not screen: the keys are connected under --quiet or with the
    // status line too. When input is no terminal, both key callbacks stay unset.
    if (::isatty(STDIN_FILENO) == 1) {
        terminal = std::make_unique<host::TerminalConsole>();
        // Both lambdas hold a plain pointer, so terminal must stay alive for as long as the player
        // may ask for keys.
        setup.keys.fd = [t = terminal.get()] { return t->key_fd(); };
        setup.keys.next = [t = terminal.get()](std::uint8_t& c) { return t->read_char_nowait(c); };
    }
    // Silenced now, and again on every way out (its destructor, if not by finish() below).
    std::unique_ptr<host::SerialOpl> board;
    if (opl.serial) {
        try {
            // board is declared after terminal and so is destroyed before it when an exception
            // leaves this function.
            board = std::make_unique<host::SerialOpl>(opl);
        } catch (const host::SerialOplError& e) {
            // Restored by hand before the failure is reported, so that the message does not depend
            // on the destructor having run. The handlers below keep the same order.
            if (terminal) terminal->restore();
            frame.fail(e.what(), kExitFileError);
        }
        // The setup only borrows the board; ownership stays with the unique_ptr here.
        setup.board = board.get();
    }
    PlayerOutcome outcome;
    try {
        outcome = run_player(setup, audio);
        // Called inside the try rather than left to the destructor, so that a serial error while
        // silencing the board is still reported and sets the status.
        if (board) board->finish();
    } catch (const host::SerialOplError& e) {
        if (terminal) terminal->restore();
        frame.fail(e.what(), kExitFileError);
    } catch (const audio::AudioFileError& e) {
        if (terminal) terminal->restore();
        frame.fail(e.what(), kExitFileError);
    } catch (const player::ReadPastEnd& e) {
        if (terminal) terminal->restore();
        // The number comes from the exception and not from --tune, since the list or the keys may
        // have moved on to another tune by then.
        frame.fail(block.name + ": tune " + std::to_string(e.tune) + ": " + e.message(), kExitBadInput);
    } catch (const player::StartRefused&) {
        if (terminal) terminal->restore();
        frame.fail(block.name + ": the driver refused to start the tune", kExitBadInput);
    }
    if (terminal) terminal->restore();
    if (o.stats && !outcome.summary.empty()) frame.complain(outcome.summary);
    if (o.stats && board) frame.complain(host::serial_opl_summary(*board));
    // A signal that came at any moment after the handlers went in decides the status (a player
    // that ended on one found it pending too).
    if (const int signo = host::host_signals::pending()) throw ExitCode{host::host_signals::exit_status_for(signo)};
}

}  // namespace

void define_play(CLI::App& command, const CommandFrame& frame) {
    // Shared with the callback, which runs after this function has returned and reads what the
    // parser stored here.
    auto o = std::make_shared<PlayOptions>();
    CLI::App* c = command.description(
        "Play tunes live through the audio device. On a terminal: space pauses and resumes, r restarts,\n"
        "left/right seek 10 s, n/p play the next/previous tune, q or ESC quits");
    c->footer(std::string("The view shows the tune's time, the sound (the device and its underruns, or why there is\n"
                          "none), and a row per voice: the note it sounds and a level bar from the chip's envelope,\n"
                          "48 dB across, that holds a peak for a few frames so that a drum hit shows.\n\n") +
              kVoiceNumbering);
    add_block_option(*c, o->block);
    // The false leaves --tune optional for the parser, because --list can stand in for it;
    // run_play makes the check that needs both options.
    add_tune_option(*c, o->tune, "Tune number (0x80 added: repeating); required without --list", false);
    c->add_flag("--list", o->list, "Play every tune of the block in turn (from --tune, if given)");
    c->add_flag("--repeat", o->repeat, "Start tunes repeating (each ends after --seconds, or on a key or Ctrl-C)");
    // The range is what makes the cast to std::uint8_t in run_play lossless.
    c->add_option("--voice-base", o->voice_base, "Voice base of the start request")->check(plain_range(0u, 255u));
    c->add_option("--seconds", o->seconds, "Stop each tune after this many seconds")->check(above_zero_up_to(kMaxSeconds));
    c->add_flag("--quiet", o->quiet, "Show nothing while playing");
    c->add_flag("--stats", o->stats, "At the end, print the device's underruns, the queue's range and key-to-sound times");
    c->add_option("--audio", o->audio, "auto, sdl or none (none: silent, in real time)")
        ->check(one_of({"auto", "sdl", "none"}));
    c->add_option("--buffer", o->buffer,
                  "Sound queued ahead of the device: milliseconds (fixed), or auto (default: " +
                      std::to_string(host::kDefaultBufferMs) + " ms, grown after an underrun up to " +
                      std::to_string(host::kMaxAdaptiveBufferMs) + " ms)");
    c->add_option("--opl", o->opl,
                  "Where the register writes go: emulated (default), or serial:DEVICE[,sync|,plain] to send them\n"
                  "also to a chip board on that serial port (115200 baud 8N1; sync: three bytes with a start bit,\n"
                  "the default; plain: bank, register, value); the board is silenced at the start and on every way out,\n"
                  "and --audio auto plays nothing (the board is heard)");
    c->add_option("--wav", o->wav, "Also record what the chip produced to this file, .wav, .flac, .rf64 or .w64");
    add_rate_option(*c, o->audio_out, "Rate of the recording (resampled unless 49716)", 192000u);
    add_gain_option(*c, o->audio_out, "Gain in dB on the output level (chip value / 2), device and --wav alike");
    // Built from the filter's own constant so that the help follows it; the cast drops any
    // fraction.
    const std::string corner = std::to_string(static_cast<int>(audio::kDcBlockCornerHz));
    c->add_flag("--dc-block", o->dc_block,
                "Take the chip's DC offset away as a sound card's coupling capacitor does: a first-order "
                "high-pass at " + corner + " Hz, before --gain, device and --wav alike");
    c->callback([frame, o] { run_play(frame, *o); });
}

}  // namespace tuneblk
