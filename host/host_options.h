// The host layer's own options, which stand before the DOS command tail: every leading
// argument that begins with "--" is one, up to the first that does not or up to a lone "--";
// the rest is the command tail.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/audio_options.h"
#include "host/opl_target.h"

namespace host {

struct DriveMount {
    char drive;        // 'A'..'Z'
    std::string path;  // host folder
};

struct HostOptions {
    bool help = false;
    bool version = false;
    bool no_board = false;
    bool stats = false;                     // timer and CPU figures on stderr at the end
    std::optional<std::string> keys;        // headless key script
    std::optional<std::string> trace_path;  // chip register trace
    std::vector<DriveMount> mounts;
    std::optional<unsigned> memory_kb;      // conventional memory, if not the full 640 KB
    AudioOptions audio;                     // --audio, --wav, --rate, --buffer
    OplTarget opl;                          // --opl: the emulated chip alone, or a serial board too
    std::vector<std::string> tail;          // the arguments the DOS program receives
};

struct HostOptionsParse {
    HostOptions options;
    std::string error;  // one line, empty on success
};

HostOptionsParse parse_host_options(int argc, const char* const* argv);

// What --help prints (program is argv[0]'s base name).
std::string host_options_help(const std::string& program);

}  // namespace host
