#include "TESTFM/tester_program.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "TESTFM/host_notes.h"
#include "TESTFM/tester.h"
#include "TESTFM/trace_tap.h"
#include "driver/fm_voices.h"
#include "driver/music_driver.h"
#include "fm/fm_driver.h"
#include "inters/ticker.h"
#include "host/audio_host.h"
#include "host/console_terminal.h"
#include "dos/dos.h"
#include "formats/replacing_file.h"
#include "formats/run_files.h"
#include "host/key_script.h"
#include "host/machine.h"
#include "host/serial_opl.h"
#include "host/signals.h"
#include "dos/program_segment.h"
#include "video/vmode.h"

namespace testfm {
namespace {

const auto g_process_start = std::chrono::steady_clock::now();

// Where the ticker's handler is bound in the program's code segment.
constexpr std::uint16_t kTickerHandlerOffset = 0x0000;

// Host-layer figures for measuring the real-time path: the tick count against the host's
// monotonic clock since the ticker took over, and the process's CPU time against wall time.
void print_stats(const host::Machine& machine, bool virtual_clock) {
    if (machine.takeover_host_time() == std::chrono::steady_clock::time_point{}) {
        std::fprintf(stderr, "testfm: the timer was never taken over\n");
        return;
    }
    if (virtual_clock) {
        // Headless ticks follow the key script, not the wall clock: a rate against real time
        // would say nothing about the tick.
        std::fprintf(stderr, "testfm: %llu timer ticks on the virtual clock (%.2f s of PC time); the rate is exact by "
                             "construction, not measured against real time\n",
                     static_cast<unsigned long long>(machine.program_ticks()),
                     static_cast<double>(machine.program_ticks()) * 23'864.0 / 1'193'182.0);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - machine.takeover_host_time()).count();
    const auto ticks = machine.program_ticks();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double wall = std::chrono::duration<double>(now - g_process_start).count();
    std::fprintf(stderr, "testfm: %llu timer ticks in %.3f s (%.4f per second, %.0f expected); CPU %.2f%% of one core\n",
                 static_cast<unsigned long long>(ticks), seconds, seconds > 0 ? static_cast<double>(ticks) / seconds : 0.0,
                 seconds * 1'193'182.0 / 23'864.0, wall > 0 ? 100.0 * cpu / wall : 0.0);
}

}  // namespace

RunResult run_tester(const host::HostOptions& options) {
    RunResult result;
    const host::Machine* machine_view = nullptr;

    // The console comes first (DOS is built on it); a key script reads the machine's ticks later.
    std::unique_ptr<host::KeyScriptConsole> script;
    std::unique_ptr<host::TerminalConsole> terminal;
    pc::ConsoleIo* console = nullptr;
    if (options.keys) {
        auto parsed = host::parse_key_script(*options.keys);
        if (!parsed.error.empty()) return {2, parsed.error};
        script = std::make_unique<host::KeyScriptConsole>(
            std::move(parsed.keys), [&machine_view] { return machine_view ? machine_view->program_ticks() : 0; });
        console = script.get();
    } else {
        terminal = std::make_unique<host::TerminalConsole>();
        console = terminal.get();
    }

    // The host's sound is made with the machine (it needs its clock and chip) and outlives it.
    std::unique_ptr<host::AudioHost> sound;
    host::MachineConfig config;
    host::AudioOptions audio = options.audio;
    audio.measure = options.stats;
    // A board is heard in its own room: the emulated chip's sound only when asked for (it still
    // makes the recording), and a key script's run takes real time, as the board does.
    if (options.opl.serial && audio.mode == host::AudioMode::automatic) audio.mode = host::AudioMode::none;
    const bool headless = options.keys.has_value() && !options.opl.serial;
    config.pacer = [&](pc::Clock& clock, opl::Ym3812& chip) -> pc::ClockPacer& {
        sound = std::make_unique<host::AudioHost>(audio, chip, clock, headless);
        return sound->pacer();
    };
    config.board = !options.no_board;
    config.real_time = !options.keys;
    if (options.memory_kb) config.memory_kb = *options.memory_kb;
    if (terminal) config.key_fd = [t = terminal.get()] { return t->key_fd(); };
    host::Machine machine(*console, std::move(config));
    machine_view = &machine;

    for (const auto& mount : options.mounts) {
        if (!machine.dos.drives().mount(mount.drive, mount.path))
            return {2, "cannot mount " + std::string(1, mount.drive) + ": on '" + mount.path + "': not a folder"};
    }

    // Neither the recording nor the trace may replace a file the program is given to read, nor
    // each other.
    formats::RunFiles files;
    for (const std::string& arg : options.tail) {
        const dos::HostPath input = machine.dos.drives().resolve(arg);
        if (input.ok() && input.leaf_exists) files.input(input.path, "the block being read");
    }
    if (options.audio.wav) files.output(*options.audio.wav, "the recording (--wav)");
    if (options.trace_path) files.output(*options.trace_path, "the trace (--trace)");
    if (const auto clash = files.clash()) return {2, *clash};

    // The trace replaces a file of its name only when the run is over and every line is written.
    std::unique_ptr<formats::ReplacingFile> trace_file;
    std::unique_ptr<formats::ReplacingFileStream> trace_stream;
    std::optional<TraceTap> trace;
    if (options.trace_path) {
        try {
            trace_file = std::make_unique<formats::ReplacingFile>(*options.trace_path);
        } catch (const formats::OutputFileError& e) {
            return {1, e.what()};
        }
        trace_stream = std::make_unique<formats::ReplacingFileStream>(*trace_file);
        trace.emplace(*trace_stream, [&machine] { return machine.program_ticks(); });
        machine.bus.add_observer(*trace);
    }

    // The board follows the bus from here: silenced now, and again on every way out.
    std::unique_ptr<host::SerialOpl> board;
    if (options.opl.serial) {
        try {
            board = std::make_unique<host::SerialOpl>(options.opl);
        } catch (const host::SerialOplError& e) {
            return {1, e.what()};
        }
        machine.bus.add_observer(*board);
    }

    for (const auto& note : host_tail_notes(options.tail, machine.dos.drives())) std::fprintf(stderr, "testfm: %s\n", note.c_str());

    dos::ProgramStart start;
    start.tail_args = options.tail;
    start.environment = dos::host_environment();
    const dos::ProgramSegments segments = dos::load_program(machine.dos, machine.memory, start);

    fm::FmDriver fm(machine.bus);
    driver::FmDriverVoices voices(fm);
    driver::MusicDriver music(voices, machine.memory, machine.flag);
    inters::Ticker ticker(machine.bus, machine, machine.code, machine.tick_wait(),
                          pc::FarPtr{segments.code, kTickerHandlerOffset});
    video::Vmode vmode(machine.bus, machine, machine.memory, machine.flag);
    Tester tester({machine, inters::DataSegment{machine.memory, segments.data}, segments.psp, music, ticker, vmode});

    try {
        tester.TESTER_START();
    } catch (const dos::ProgramTerminated& end) {
        result.exit_status = end.exit_code;
    } catch (const host::host_signals::Interrupted& stop) {
        try {
            tester.BREAK_EXIT();
        } catch (const dos::ProgramTerminated&) {
        }
        result.exit_status = host::host_signals::exit_status_for(stop.signo);
    }

    // A run that never loaded a block (no file named, none readable) made no output worth
    // keeping: the recording and the trace replace nothing then.
    bool loaded = music.block_recorded();
    // The board is silenced before anything else is finished: no note hangs on it however the
    // rest ends. A line that failed fails the run, and its recording and trace are dropped.
    std::string board_error;
    if (board) {
        machine.bus.remove_observer(*board);
        try {
            board->finish();
        } catch (const host::SerialOplError& e) {
            board_error = e.what();
            loaded = false;
        }
    }
    // Asked before finish(), which closes the device.
    const bool virtual_clock = headless && !(sound && sound->live());
    if (sound) sound->finish(loaded);
    if (options.stats) {
        print_stats(machine, virtual_clock);
        if (sound && !sound->summary().empty()) std::fprintf(stderr, "testfm: %s\n", sound->summary().c_str());
        if (board) std::fprintf(stderr, "testfm: %s\n", host::serial_opl_summary(*board).c_str());
    }
    if (trace) machine.bus.remove_observer(*trace);
    if (trace_file) {
        trace_stream->flush();
        if (!loaded) {
            trace_file->abandon();
        } else {
            try {
                trace_file->commit();
            } catch (const formats::OutputFileError& e) {
                if (script) script->flush();
                if (terminal) terminal->restore();
                return {1, e.what()};
            }
        }
    }
    if (script) script->flush();
    if (terminal) terminal->restore();
    if (!board_error.empty()) return {1, board_error};
    return result;
}

}  // namespace testfm
