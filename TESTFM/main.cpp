// testfm: the tune block tester on the host PC.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "TESTFM/tester_program.h"
#include "host/console_terminal_mode.h"
#include "host/host_options.h"
#include "formats/replacing_file.h"
#include "host/signals.h"

namespace {

constexpr const char* kProgram = "testfm";

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return status;
}

int run(int argc, char** argv) {
    const auto parsed = host::parse_host_options(argc, argv);
    if (!parsed.error.empty()) return fail(2, parsed.error);
    if (parsed.options.help) {
        std::fputs(host::host_options_help(kProgram).c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("%s %s\n", kProgram, TESTFM_VERSION);
        return 0;
    }

    try {
        const auto result = testfm::run_tester(parsed.options);
        if (!result.error.empty()) return fail(result.exit_status, result.error);
        return result.exit_status;
    } catch (const std::bad_alloc&) {
        host::terminal_mode::restore();
        return fail(1, "out of memory");
    } catch (const host::host_signals::Interrupted& stop) {
        host::terminal_mode::restore();
        return host::host_signals::exit_status_for(stop.signo);
    } catch (const std::exception& e) {
        host::terminal_mode::restore();
        return fail(1, e.what());
    }
}

}  // namespace

// The handlers come first, so that a signal at any moment of the run takes the same way out;
// one that came at all decides the status, whatever the run's own ending.
int main(int argc, char** argv) {
    host::host_signals::install(formats::remove_abandoned_outputs);
    return host::host_signals::final_status(run(argc, argv));
}
