// Every signal that ends a program by default, sent at a random moment of many runs of the
// tester and of `tuneblk play`: starting up, waiting for a key, delivering ticks on the virtual
// clock (with a tune playing, and with the chip silent), making samples, writing the recording. Part of the runs go on while the machine is
// kept busy by spinning processes the test starts and ends itself. Every run must end with
// 128 + the signal within a second of it, the terminal as it was, the recording finished.
//
// TESTFM_STRESS_RUNS sets the runs per signal (default 200).
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_program.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Ms;
using Clock = std::chrono::steady_clock;

// What a run is doing when the signal may come.
enum class Scenario { keyboard, virtual_clock, silent_virtual_clock, play };
constexpr Scenario kScenarios[] = {Scenario::keyboard, Scenario::virtual_clock, Scenario::silent_virtual_clock,
                                   Scenario::play};

const char* describe(Scenario s) {
    switch (s) {
        case Scenario::keyboard: return "testfm at the keyboard";
        case Scenario::virtual_clock: return "testfm on the virtual clock";
        case Scenario::silent_virtual_clock: return "testfm on the virtual clock, silent";
        case Scenario::play: return "tuneblk play";
    }
    return "";
}

constexpr Ms kEndBound{1000};   // from the signal to the end of the run
constexpr Ms kLatestSignal{150};  // the signal comes at a random moment up to this after the start
constexpr int kWorkers = 4;     // runs at a time
constexpr Ms kStall{100};       // a gap in the test's own polling that counts as the machine stalled

int runs_per_signal() {
    if (const char* s = std::getenv("TESTFM_STRESS_RUNS")) return std::max(1, std::atoi(s));
    return 200;
}

// Spinning processes that keep every core they get busy; a process of the test's own each,
// ended when this goes, or with the test itself, and after two minutes in any case.
class BusyMachine {
public:
    explicit BusyMachine(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setsid();  // a scheduling group of its own, not the test's: the test must keep up
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // and gone with the test, however it ends
                ::alarm(120);
                for (volatile unsigned long n = 0;;) {
                    n = n + 1;
                }
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> pids_;
};

struct Outcome {
    int runs = 0;
    int recordings = 0;  // runs that had begun their recording when the signal came
    Ms slowest{0};
    std::vector<std::string> faults;
};

class SignalStress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("signal-stress-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Tune 0 plays for minutes; a repeating start keeps it going for good.
        const auto block = test_support::tune_block({test_support::one_note_tune(20000)});
        for (int w = 0; w < kWorkers; ++w) {
            fs::create_directories(dir_ / std::to_string(w));
            test_support::write_file(dir_ / std::to_string(w) / "tunes.blk", block);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // One run in worker w's folder: the signal after delay, then the checks.
    static void run_once(int w, Scenario scenario, int signo, Ms delay, Outcome& out, std::mutex& lock) {
        const fs::path folder = dir_ / std::to_string(w);
        const fs::path wav = folder / "out.wav";
        fs::remove(wav);
        const std::string block = "tunes.blk";  // a DOS name, in the run's own folder
        std::string binary = TESTFM_BINARY;
        std::vector<std::string> args;
        switch (scenario) {
            case Scenario::keyboard: args = {"--audio=none", "--wav", "out.wav", block}; break;
            case Scenario::virtual_clock:
                args = {"--audio=none", "--keys", "1:! 4000000:esc", "--wav", "out.wav", block};
                break;
            case Scenario::silent_virtual_clock:
                // No tune: nothing writes to the chip, and the clock runs on towards a far key.
                args = {"--audio=none", "--keys", "4000000:esc", "--wav", "out.wav", block};
                break;
            case Scenario::play:
                binary = TUNEBLK_BINARY;
                args = {"play", block, "--tune", "0", "--repeat", "--audio=none", "--wav", "out.wav"};
                break;
        }
        test_support::PtyProgram run(binary, args, {.cwd = folder, .block_signals = true});
        const auto start = Clock::now();
        std::optional<Clock::time_point> ready;  // when the program was seen to have its handlers
        const auto look = [&] {
            if (!ready && run.takes_signals()) ready = Clock::now();
        };
        bool typed = scenario != Scenario::keyboard;
        while (Clock::now() - start < delay) {
            run.pump(Ms(1));
            look();
            // At the keyboard, a tune is started once the tester asks for keys.
            if (!typed && run.screen().find("Press ESC to quit.") != std::string::npos) {
                run.type("!");
                typed = true;
            }
        }
        run.signal(signo);
        const auto sent = Clock::now();
        std::optional<int> status;
        // Moments when this loop itself got no CPU for a while (it wakes every millisecond): the
        // whole machine stood still, and no program can be asked to end meanwhile.
        Clock::duration stalled{};
        for (auto last = sent; Clock::now() - sent < Ms(10'000);) {
            if (run.ended()) {
                status = run.exit_status();
                break;
            }
            look();
            run.pump(Ms(1));
            const auto now = Clock::now();
            if (now - last > kStall) stalled += now - last - Ms(1);
            last = now;
        }
        // The second counts from the signal, or, for one sent while the system was still loading
        // the program (a busy machine can take seconds), from the moment it could be taken.
        const auto from = ready ? std::max(sent, *ready) : sent;
        const auto took = std::chrono::duration_cast<Ms>(Clock::now() - from - stalled);

        std::ostringstream fault;
        if (status != 128 + signo)
            fault << "status " << (status ? std::to_string(*status) : std::string("none: still running after 10 s"))
                  << ", screen \"" << run.screen() << "\"";
        else if (took > kEndBound)
            fault << "ended " << took.count() << " ms after the signal ("
                  << std::chrono::duration_cast<Ms>(stalled).count() << " ms of the machine standing still not counted)";
        if (!test_support::same_settings(run.before(), run.settings())) fault << " terminal not restored";
        std::string why;
        const bool recorded = fs::exists(wav);
        if (recorded && !test_support::wav_finished(wav, why)) fault << " recording unfinished: " << why;

        const std::lock_guard<std::mutex> guard(lock);
        ++out.runs;
        out.recordings += recorded;
        out.slowest = std::max(out.slowest, took);
        if (!fault.str().empty())
            out.faults.push_back(std::string(describe(scenario)) + ", " + test_support::signal_name(signo) + " at " +
                                 std::to_string(delay.count()) + " ms: " + fault.str());
    }

    static fs::path dir_;
};
fs::path SignalStress::dir_;

TEST_F(SignalStress, EverySignalAtAnyMomentEndsTheRunInGoodOrder) {
    const int runs = runs_per_signal();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int spinners = static_cast<int>(std::min(4u, cores));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));

    for (int signo : test_support::kEndingSignals) {
        Outcome out;
        std::mutex lock;
        // The second half of the runs with the machine kept busy.
        for (int busy = 0; busy < 2; ++busy) {
            std::optional<BusyMachine> load;
            if (busy) load.emplace(spinners);
            std::atomic<int> next{0};
            const int count = busy ? runs - runs / 2 : runs / 2;
            std::vector<std::thread> workers;
            for (int w = 0; w < kWorkers; ++w) {
                workers.emplace_back([&, w] {
                    std::mt19937 random(seed + static_cast<unsigned>(signo * 100 + busy * 10 + w));
                    std::uniform_int_distribution<int> delay(0, static_cast<int>(kLatestSignal.count()));
                    for (int i; (i = next++) < count;) {
                        const Scenario scenario = kScenarios[static_cast<std::size_t>(i) % std::size(kScenarios)];
                        run_once(w, scenario, signo, Ms(delay(random)), out, lock);
                    }
                });
            }
            for (auto& t : workers) t.join();
        }
        EXPECT_EQ(out.runs, runs);
        std::ostringstream faults;
        for (std::size_t i = 0; i < std::min<std::size_t>(out.faults.size(), 20); ++i) faults << "\n  " << out.faults[i];
        EXPECT_TRUE(out.faults.empty()) << out.faults.size() << " of " << out.runs << " runs went wrong:" << faults.str();
        std::printf("%s: %d runs, %d with a recording begun, slowest end %lld ms after the signal\n",
                    test_support::signal_name(signo), out.runs, out.recordings,
                    static_cast<long long>(out.slowest.count()));
    }
}

}  // namespace
