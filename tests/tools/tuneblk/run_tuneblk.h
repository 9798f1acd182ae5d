// Runs the tuneblk program in tests: its exit code, standard output and standard error.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/midi_images.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace tuneblk_test {

struct Result {
    int code;
    std::string out, err;
};

// args is cut at its spaces into arguments (no shell reads it); args ending "< FILE" has the
// file's bytes for standard input, as a shell would give them. The test's folder is taken for
// the callers' sake: nothing is written there.
inline Result tuneblk(std::string args, const std::filesystem::path& /*dir*/, const std::string& stdin_text = "") {
    test_support::RunOptions options;
    options.stdin_data = stdin_text;
    if (const auto at = args.find(" < "); at != std::string::npos) {
        const test_support::Bytes input = test_support::read_all(args.substr(at + 3));
        options.stdin_data.assign(input.begin(), input.end());
        args.erase(at);
    }
    // Under the leak checker, fontconfig's process-long cache (cairo's text) is not a leak.
    options.env = {"LSAN_OPTIONS=suppressions=" + std::string(TUNEBLK_TEST_DATA_DIR) + "/lsan.supp"};
    const test_support::ProgramRun run = test_support::run_program(TUNEBLK_EXE, test_support::words(args), options);
    return {run.status < 128 ? run.status : -1, run.out, run.err};
}

inline std::string write(const std::filesystem::path& dir, const std::string& name, const test_support::Bytes& bytes) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return p.string();
}

}  // namespace tuneblk_test
