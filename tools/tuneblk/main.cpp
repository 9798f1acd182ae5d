#include <cstdio>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>

#include "tools/tuneblk/command_line.h"
#include "tools/tuneblk/command_table.h"
#include "tools/tuneblk/exit_cleanup.h"

namespace tuneblk {

// What went to standard output must have arrived: a full disk or a closed pipe is an error.
bool standard_output_written() {
    errno = 0;
    std::cout.flush();
    const bool ok = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!ok) std::fprintf(stderr, "tuneblk: -: cannot write (%s)\n", std::strerror(errno ? errno : EIO));
    return ok;
}

}  // namespace tuneblk

int main(int argc, char** argv) {
    tuneblk::remove_temporaries_on_signals();
    CLI::App app{"tuneblk: inspect, play, render, export and build FM tune blocks", "tuneblk"};
    app.require_subcommand(1);
    app.set_version_flag("--version", tuneblk::kProgramVersion);
    // Every option's default shows in --help (the subcommands inherit this).
    app.option_defaults()->always_capture_default();
    app.formatter(std::make_shared<tuneblk::HelpFormatter>());
    app.get_formatter()->column_width(36);
    for (const tuneblk::CommandEntry& entry : tuneblk::kCommands)
        entry.define(*app.add_subcommand(entry.name), tuneblk::CommandFrame{entry.name});
    if (const auto unknown = tuneblk::unknown_command(app, argc, argv)) {
        std::fputs(unknown->c_str(), stderr);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; every usage error with the conventional 2.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fputs(tuneblk::usage_error_text(app, e).c_str(), stderr);
        return 2;
    } catch (const tuneblk::ExitCode& e) {
        // A failing command has said what failed; a lost output only turns success into failure.
        if (e.code == 0 && !tuneblk::standard_output_written()) return 1;
        return e.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tuneblk: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tuneblk: %s\n", e.what());
        return 1;
    }
    return tuneblk::standard_output_written() ? 0 : 1;
}
