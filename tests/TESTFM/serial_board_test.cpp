// The tester driving a chip board on a serial port, a pseudo-terminal standing in for the board:
// what the board receives against the tester's own trace of the same run.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/serial_board.h"

namespace {

namespace fs = std::filesystem;
using host::SerialEncoding;
using test_support::BoardWrite;
using test_support::kSilenceWrites;
using test_support::left_sounding;
using test_support::PtyBoard;

constexpr double kTickSeconds = 23'864.0 / 1'193'182.0;
struct TraceWrite {
    unsigned tick;
    unsigned reg;
    unsigned value;
};

std::vector<TraceWrite> read_trace(const fs::path& path) {
    std::vector<TraceWrite> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        TraceWrite w{};
        std::string reg, value;
        if (!(words >> w.tick >> reg >> value) || reg == "=") continue;
        w.reg = static_cast<unsigned>(std::stoul(reg, nullptr, 16));
        w.value = static_cast<unsigned>(std::stoul(value, nullptr, 16));
        out.push_back(w);
    }
    return out;
}

class SerialBoard : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("testfm-serial-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        fs::copy_file(DEMO_BLOCK_PATH, dir_ / "DEMO.BLK");
    }
    void TearDown() override { fs::remove_all(dir_); }

    test_support::ProgramRun run(const std::vector<std::string>& args, test_support::RunOptions options = {}) {
        options.cwd = dir_;
        return test_support::run_program(TESTFM_BINARY, args, options);
    }

    fs::path dir_;
};

TEST_F(SerialBoard, EveryWriteArrivesInOrderWithinATickOfItsTraceTime) {
    for (const auto& [name, encoding] : {std::pair{"sync", SerialEncoding::sync}, {"plain", SerialEncoding::plain}}) {
        PtyBoard board;
        ASSERT_TRUE(board.ok());
        // The groove on all five drums: the densest of the demo's tunes, started once the line
        // has carried the driver's start-up (every register: 0.11 s of the line).
        const auto r = run({"--opl", "serial:" + board.path() + "," + name, "--trace", "run.trace", "--keys",
                            "25:1 275:esc", "DEMO.BLK"});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const auto writes = board.writes(encoding);
        const auto trace = read_trace(dir_ / "run.trace");
        EXPECT_EQ(board.dropped(), 0u) << name;
        ASSERT_GT(trace.size(), 300u) << name;
        ASSERT_EQ(writes.size(), kSilenceWrites + trace.size() + kSilenceWrites) << name;
        EXPECT_EQ(left_sounding({writes.begin(), writes.begin() + kSilenceWrites}, 0), "") << name << ": start";
        EXPECT_EQ(left_sounding(writes, kSilenceWrites + trace.size()), "") << name << ": end";

        // The board's clock against the trace's: the offset is the earliest write's (the line and
        // the pseudo-terminal only ever delay), and every write comes within a tick of it. The
        // driver's start-up burst (every register, before the first tick) is late by what the
        // line takes for it, and is left out of the timing.
        std::size_t first_timed = 0;
        while (first_timed < trace.size() && trace[first_timed].tick == 0) ++first_timed;
        double offset = 1e9;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            const BoardWrite& got = writes[kSilenceWrites + i];
            ASSERT_EQ(got.write, (host::SerialWrite{0, static_cast<std::uint8_t>(trace[i].reg),
                                                    static_cast<std::uint8_t>(trace[i].value)}))
                << name << ": write " << i;
            if (i >= first_timed) offset = std::min(offset, got.seconds - trace[i].tick * kTickSeconds);
        }
        double worst = 0;
        for (std::size_t i = first_timed; i < trace.size(); ++i) {
            const double late = writes[kSilenceWrites + i].seconds - trace[i].tick * kTickSeconds - offset;
            worst = std::max(worst, late);
        }
        ::testing::Test::RecordProperty(std::string(name) + "_latest_ms", std::to_string(worst * 1000));
        std::printf("%s: %zu writes, the latest %.2f ms after its tick\n", name, trace.size(), worst * 1000);
        EXPECT_LT(worst, kTickSeconds) << name << ": a write came " << worst * 1000 << " ms after its tick";
        // Each tick of the run has its writes: the run took real time, not the virtual clock's.
        const double span = writes.back().seconds - writes.front().seconds;
        EXPECT_GT(span, (trace.back().tick - trace[first_timed].tick) * kTickSeconds * 0.9) << name;
    }
}

TEST_F(SerialBoard, ASignalMidTuneLeavesTheBoardSilent) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    test_support::RunOptions options;
    options.signal = SIGTERM;
    options.signal_after_output = "Tune started.";
    options.signal_after_ms = 1500;
    const auto r = run({"--opl", "serial:" + board.path(), "--keys", "5:1 2000:esc", "DEMO.BLK"}, options);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    const auto writes = board.writes(SerialEncoding::sync);
    ASSERT_GT(writes.size(), 2 * kSilenceWrites + 100);
    EXPECT_EQ(left_sounding(writes, writes.size() - kSilenceWrites), "");
}

TEST_F(SerialBoard, DevicesThatCannotServeAreNamedAndTheRunFails) {
    PtyBoard held;
    ASSERT_TRUE(held.ok());
    const int lock = ::open(held.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const std::string missing = (dir_ / "ttyUSB9").string();
    struct Case {
        std::string device, message;
    } cases[] = {
        {missing, missing + ": cannot open (No such file or directory)"},
        {"/dev/null", "/dev/null: is not a terminal device"},
        {held.path(), held.path() + ": is busy (another program has it open)"},
    };
    for (const auto& c : cases) {
        const auto r = run({"--opl", "serial:" + c.device, "--trace", "run.trace", "--keys", "5:1 50:esc", "DEMO.BLK"});
        EXPECT_EQ(r.status, 1) << c.device;
        EXPECT_EQ(r.err.rfind("testfm: " + c.message, 0), 0u) << r.err;
        // No tune played on the emulated chip in its place.
        EXPECT_EQ(r.out, "") << c.device;
        EXPECT_FALSE(fs::exists(dir_ / "run.trace")) << c.device;
    }
    ::close(lock);
}

TEST_F(SerialBoard, UnpluggingMidTuneEndsTheRunWithAnError) {
    PtyBoard board(/*unplug_after=*/3 * 600);
    ASSERT_TRUE(board.ok());
    const auto r =
        run({"--opl", "serial:" + board.path() + ",plain", "--wav", "run.wav", "--keys", "5:1 1500:esc", "DEMO.BLK"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("testfm: " + board.path() + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the board is unplugged or gone"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "run.wav"));
}

TEST_F(SerialBoard, BadOptionValuesAreUsageErrors) {
    for (const std::string value : {"serial:", "serial:/dev/ttyUSB0,fast", "board"}) {
        const auto r = run({"--opl", value, "DEMO.BLK"});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.err.rfind("testfm: option --opl", 0), 0u) << r.err;
    }
    const auto r = run({"--no-board", "--opl", "serial:/dev/ttyUSB0", "DEMO.BLK"});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
