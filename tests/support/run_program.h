// Runs a program in a folder and collects its standard output, standard error and exit status:
// fork and exec with the arguments as given, no shell between (a path with a space or a quote
// in it stays one argument).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal when a signal ended it
};

// stdin_data is fed to the program's standard input, then closed unless keep_stdin_open; the
// signal is sent signal_after_ms after the start, or, when signal_after_output is given, that long
// after the text first shows on standard output (a loaded machine may take its time to start).
struct RunOptions {
    std::filesystem::path cwd;
    std::string stdin_data{};
    bool keep_stdin_open = false;
    int signal = 0;
    int signal_after_ms = 0;
    std::string signal_after_output{};
    std::vector<std::string> env{};  // NAME=value, set in the program's environment
};

// program is a path, or a name looked up in PATH.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);

// A command line written as one string in a test, cut at its spaces into arguments.
std::vector<std::string> words(const std::string& line);

// Whether a program of that name is found in PATH (as run_program would find it).
bool on_path(const std::string& name);

}  // namespace test_support
