#include "tests/support/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace test_support {

const char* signal_name(int signo) {
    switch (signo) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGUSR1: return "SIGUSR1";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
        case SIGXCPU: return "SIGXCPU";
        case SIGXFSZ: return "SIGXFSZ";
        default: return "signal";
    }
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool is_raw(const termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }

PtyProgram::PtyProgram(const std::string& binary, const std::vector<std::string>& args, const PtyOptions& options) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    // Not into programs that other threads of the test start meanwhile.
    for (int fd : {master_, slave_}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    termios t{};
    ::tcgetattr(slave_, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    t.c_cc[VERASE] = 0x08;
    ::tcsetattr(slave_, TCSANOW, &t);
    ::tcgetattr(slave_, &before_);

    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Blocked before the fork: a signal sent the moment the child exists must already find it so.
    sigset_t ending, was;
    sigemptyset(&ending);
    for (int signo : kEndingSignals) sigaddset(&ending, signo);
    ::pthread_sigmask(SIG_BLOCK, &ending, &was);
    pid_ = ::fork();
    if (pid_ != 0) ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
        ::close(master_);
        ::close(slave_);
        // Whatever the test runner ignores, the program starts with the defaults.
        for (int signo : kEndingSignals) ::signal(signo, SIG_DFL);
        if (!options.block_signals) ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
}

PtyProgram::~PtyProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

termios PtyProgram::settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

void PtyProgram::pump(Ms timeout) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
}

bool PtyProgram::wait_for(const std::string& text, Ms bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (screen_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(Ms(10));
    }
    return true;
}

bool PtyProgram::wait_for_raw(bool raw, Ms bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (is_raw(settings()) != raw) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(Ms(2));
    }
    return true;
}

bool PtyProgram::takes_signals() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("SigBlk:")) continue;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        for (int signo : kEndingSignals)
            if (blocked & (1ull << (signo - 1))) return false;
        return true;
    }
    return false;
}

bool PtyProgram::ended() {
    if (pid_ <= 0) return true;
    int ws = 0;
    if (::waitpid(pid_, &ws, WNOHANG) != pid_) return false;
    pid_ = -1;
    status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 256 + WTERMSIG(ws);
    return true;
}

void PtyProgram::type(const std::string& keys) {
    [[maybe_unused]] const ssize_t n = ::write(master_, keys.data(), keys.size());
}

void PtyProgram::signal(int signo) { ::kill(pid_, signo); }

std::optional<int> PtyProgram::wait_exit(Ms bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (ended()) {
            pump(Ms(0));
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        pump(Ms(1));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return std::nullopt;
}

bool wav_finished(const std::filesystem::path& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    const std::string d{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
        return v;
    };
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0) {
        why = "no RIFF/WAVE header (" + std::to_string(d.size()) + " bytes)";
        return false;
    }
    if (u32(4) + 8ull != d.size()) {
        why = "RIFF size " + std::to_string(u32(4) + 8ull) + " for a file of " + std::to_string(d.size());
        return false;
    }
    for (std::size_t at = 12; at + 8 <= d.size(); at += 8 + ((u32(at + 4) + 1ull) & ~1ull)) {
        if (d.compare(at, 4, "data") == 0) {
            if (at + 8 + u32(at + 4) == d.size()) return true;
            why = "data size " + std::to_string(u32(at + 4)) + " with " + std::to_string(d.size() - at - 8) + " bytes after";
            return false;
        }
    }
    why = "no data chunk";
    return false;
}

}  // namespace test_support
