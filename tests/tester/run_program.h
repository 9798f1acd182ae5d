// Runs a program in a folder and collects its standard output, standard error and exit status.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tester_test {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal when a signal ended it
};

// stdin_data is fed to the program's standard input, then closed unless keep_stdin_open; when
// signal_after_ms > 0 the signal is sent that long after the start.
struct RunOptions {
    std::filesystem::path cwd;
    std::string stdin_data;
    bool keep_stdin_open = false;
    int signal = 0;
    int signal_after_ms = 0;
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);

}  // namespace tester_test
