// testfm: the tune block tester on the host PC.
#include <cstdio>
#include <exception>
#include <string>

#include "TESTFM/tester_program.h"
#include "host/console_terminal_mode.h"
#include "host/host_options.h"
#include "host/signals.h"

namespace {

constexpr const char* kProgram = "testfm";

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = pc::parse_host_options(argc, argv);
    if (!parsed.error.empty()) return fail(2, parsed.error);
    if (parsed.options.help) {
        std::fputs(pc::host_options_help(kProgram).c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("%s %s\n", kProgram, TESTFM_VERSION);
        return 0;
    }

    pc::host_signals::install();
    try {
        const auto result = testfm::run_tester(parsed.options);
        if (!result.error.empty()) return fail(result.exit_status, result.error);
        return result.exit_status;
    } catch (const std::exception& e) {
        pc::terminal_mode::restore();
        return fail(1, e.what());
    }
}
