// Runs the tuneblk program in tests: its exit code, standard output and standard error.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"
#include "tests/support/midi_images.h"

namespace render_test {

struct Result {
    int code;
    std::string out, err;
};

inline Result tuneblk(const std::string& args, const std::filesystem::path& dir) {
    const auto err_file = dir / "stderr.txt";
    // Under the leak checker, fontconfig's process-long cache (cairo's text) is not a leak.
    const std::string command = "LSAN_OPTIONS=suppressions=" + std::string(TUNEBLK_TEST_DATA_DIR) +
                                "/render-lsan.supp " + std::string(TUNEBLK_EXE) + " " + args + " 2>" + err_file.string();
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes e = read_all(err_file);
    r.err.assign(e.begin(), e.end());
    return r;
}

inline std::string write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return p.string();
}

}  // namespace render_test
