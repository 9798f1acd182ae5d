// A program in a real terminal for tests: a tmux server of the test's own (its socket named by
// the test), one session "t" whose pane is read back as the user would see it. tmux is run with
// its arguments as given (run_program.h); only the session's script is read by a shell, the one
// in the pane.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace test_support {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TmuxPane {
protected:
    static bool tmux_installed() { return on_path("tmux"); }
    // A tmux command to the server of socket_, ended (with its session) by end_tmux(); what it
    // printed on standard output.
    std::string tmux(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"-L", socket_};
        all.insert(all.end(), args.begin(), args.end());
        return run_program("tmux", all, {}).out;
    }
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "t"}); }
    // One key, in tmux's names ("Space", "C-c", "q").
    void keys(const std::string& key) const { tmux({"send-keys", "-t", "t", key}); }
    // Session "t", 100 by 30, in dir, running script with sh.
    void open_session(const std::filesystem::path& dir, const std::string& script) const {
        tmux({"new-session", "-d", "-s", "t", "-x", "100", "-y", "30", "-c", dir.string(), "sh", "-c", script});
    }
    void end_tmux() const {
        if (!socket_.empty()) tmux({"kill-server"});
    }

    std::string socket_;
};

}  // namespace test_support
