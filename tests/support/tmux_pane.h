// A program in a real terminal for tests: a tmux server of the test's own (its socket named by
// the test), one session "t" whose pane is read back as the user would see it.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tester_test {

// Runs a shell command and returns what it printed (its standard error dropped).
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TmuxPane {
protected:
    static bool tmux_installed() { return !shell("command -v tmux").empty(); }
    // The server of socket_, ended (with its session) by end_tmux().
    std::string tmux() const { return "tmux -L " + socket_; }
    std::string screen() const { return shell(tmux() + " capture-pane -p -t t"); }
    void keys(const std::string& tmux_keys) const { shell(tmux() + " send-keys -t t " + tmux_keys); }
    // Session "t", 100 by 30, in dir, running script with sh.
    void open_session(const std::filesystem::path& dir, const std::string& script) const {
        shell(tmux() + " new-session -d -s t -x 100 -y 30 -c '" + dir.string() + "' \"sh -c '" + script + "'\"");
    }
    void end_tmux() const {
        if (!socket_.empty()) shell(tmux() + " kill-server");
    }

    std::string socket_;
};

}  // namespace tester_test
