#include "host/host_options.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "base/closest_name.h"

namespace host {
namespace {

bool parse_memory(std::string_view text, unsigned& kb) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), kb);
    return ec == std::errc{} && end == text.data() + text.size() && kb <= 640;
}

bool parse_mount(std::string_view text, DriveMount& mount) {
    if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    // The command tail names drives A: to E: only; a later letter could never be reached.
    if (std::toupper(static_cast<unsigned char>(text[0])) > 'E') return false;
    mount.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    mount.path = std::string(text.substr(2));
    return true;
}

}  // namespace

HostOptionsParse parse_host_options(int argc, const char* const* argv) {
    HostOptionsParse result;
    HostOptions& o = result.options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // -h where the block would be is a request for help, as in most programs, not a name.
        if (arg == "-h" && i + 1 == argc) {
            o.help = true;
            return result;
        }
        if (!arg.starts_with("--")) break;

        // --name VALUE or --name=VALUE for the options that take one.
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        auto value = [&](std::string_view& out) {
            if (inline_value) {
                out = *inline_value;
                return true;
            }
            if (i + 1 >= argc) {
                result.error = "option " + std::string(name) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto flag = [&](bool& out) {
            if (inline_value) {
                result.error = "option " + std::string(name) + " takes no value";
                return false;
            }
            out = true;
            return true;
        };

        std::string_view v;
        if (name == "--help") {
            if (!flag(o.help)) return result;
        } else if (name == "--version") {
            if (!flag(o.version)) return result;
        } else if (name == "--no-board") {
            if (!flag(o.no_board)) return result;
        } else if (name == "--stats") {
            if (!flag(o.stats)) return result;
        } else if (name == "--keys") {
            if (!value(v)) return result;
            o.keys = std::string(v);
        } else if (name == "--trace") {
            if (!value(v)) return result;
            if (v.empty()) {
                result.error = "option --trace needs a file name";
                return result;
            }
            o.trace_path = std::string(v);
        } else if (name == "--mount") {
            if (!value(v)) return result;
            DriveMount mount;
            if (!parse_mount(v, mount)) {
                result.error = "option --mount wants X:DIR with X from A to E (the drives the command tail can name), not '" +
                               std::string(v) + "'";
                return result;
            }
            o.mounts.push_back(std::move(mount));
        } else if (name == "--memory") {
            if (!value(v)) return result;
            unsigned kb = 0;
            if (!parse_memory(v, kb)) {
                result.error = "option --memory wants kilobytes from 0 to 640, not '" + std::string(v) + "'";
                return result;
            }
            o.memory_kb = kb;
        } else if (name == "--opl") {
            if (!value(v)) return result;
            o.opl = parse_opl_target(v, result.error);
            if (!result.error.empty()) return result;
        } else if (is_audio_option(name)) {
            if (!value(v)) return result;
            if (parse_audio_option(name, v, o.audio, result.error); !result.error.empty()) return result;
            // The tester's screen is its standard output: a recording there would be torn apart.
            if (name == "--wav" && v == "-") {
                result.error = "option --wav - would mix the recording with the tester's screen on standard output; give a file name";
                return result;
            }
        } else {
            static const std::vector<std::string> known = {"--help",  "--version", "--no-board", "--stats",
                                                           "--keys",  "--trace",   "--mount",    "--memory",
                                                           "--audio", "--wav",     "--rate",     "--buffer",
                                                           "--opl"};
            result.error = "unknown option " + std::string(name);
            if (const auto near = base::closest_name(std::string(name), known)) result.error += " (did you mean " + *near + "?)";
            result.error += "; see --help";
            return result;
        }
    }
    for (; i < argc; ++i) o.tail.emplace_back(argv[i]);
    if (o.no_board && o.opl.serial) result.error = "option --no-board leaves no chip for --opl serial: to follow";
    return result;
}

std::string host_options_help(const std::string& program) {
    return "Usage: " + program + " [HOST OPTIONS] [--] BLOCKFILE [SWITCHES...]\n"
           "Plays the tunes of a tune block from the keyboard: 1-9 and a-z start tunes 0 to 34,\n"
           "the shifted keys start them repeating, space stops all, ESC quits.\n"
           "\n"
           "BLOCKFILE and the switches after it are the DOS command tail, read as DOS\n"
           "reads it: drive C: is the current folder, \\ separates folders and / begins a\n"
           "switch, so a Unix path such as songs/tune.blk is a command tail error. Run\n"
           "beside the block, or mount its folder as a drive:\n"
           "  " + program + " --mount D:songs D:TUNE.BLK\n"
           "\n"
           "Host options (before the DOS command tail):\n"
           "  --help, -h          show this help and exit\n"
           "  --version           show the version and exit\n"
           "  --keys SCRIPT       run headless on a virtual clock, typing the keys of SCRIPT:\n"
           "                      items TICK:KEY separated by spaces, TICK counted in timer ticks,\n"
           "                      KEY a character, space, esc, up, down, left, right, f1..f10 or 0xNN;\n"
           "                      ESC follows the last key if the script has none\n"
           "  --no-board          start the PC without the FM chip\n"
           "  --trace FILE        write every chip register write to FILE, one 'TICK RR VV' a line\n"
           "  --mount X:DIR       make host folder DIR the DOS drive X:, A: to E: (C: is the current\n"
           "                      folder)\n"
           "  --opl emulated|serial:DEVICE[,sync|,plain]\n"
           "                      where the register writes go: the emulated chip (the default),\n"
           "                      or also a chip board on serial port DEVICE (115200 baud 8N1),\n"
           "                      in its three-byte encoding with a start bit (sync, the default)\n"
           "                      or as bank, register, value (plain); the board is silenced at\n"
           "                      the start and on every way out; --trace and --wav record as ever;\n"
           "                      --audio auto then plays nothing (the board is heard) and a key\n"
           "                      script runs in real time\n"
           "  --memory KB         conventional memory of the PC in kilobytes (default 640)\n"
           "  --stats             at the end, print the timer ticks, their rate and the CPU used\n"
           "                      on standard error (with --keys: the ticks on the virtual clock);\n"
           "                      with the audio device also its underruns, the queue's range\n"
           "                      and the time from each key to its sound\n" +
           audio_options_help();
}

}  // namespace host
