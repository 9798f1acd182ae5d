// tuneblk play on a chip board over a serial line, a pseudo-terminal pair standing in for it:
// the board gets the chip's state, then the tune's writes as `tuneblk trace` has them, and is
// silenced at the end, whichever way the play ends.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_program.h"
#include "tests/support/run_program.h"
#include "tests/support/serial_board.h"

namespace {

using host::SerialEncoding;
using host::SerialWrite;
using test_support::BoardWrite;
using test_support::kSilenceWrites;
using test_support::left_sounding;
using test_support::PtyBoard;

test_support::ProgramRun tuneblk(const std::vector<std::string>& args, test_support::RunOptions options = {}) {
    options.cwd = std::filesystem::temp_directory_path();
    return test_support::run_program(TUNEBLK_BINARY, args, options);
}

// The writes of `trace` after its start request, up to step `steps`.
std::vector<SerialWrite> traced_tune(unsigned steps) {
    const auto r = tuneblk({"trace", DEMO_BLOCK_PATH, "--steps", std::to_string(steps), "--script", "0:start=0"});
    std::vector<SerialWrite> out;
    std::istringstream lines(r.out);
    std::string line;
    bool started = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string step, reg, value;
        words >> step >> reg >> value;
        if (reg == "=") {
            started = started || value == "start";
            continue;
        }
        if (started)
            out.push_back({0, static_cast<std::uint8_t>(std::stoul(reg, nullptr, 16)),
                           static_cast<std::uint8_t>(std::stoul(value, nullptr, 16))});
    }
    return out;
}

// The chip's registers once the start request is done, from the trace's writes before it ends.
std::array<int, 256> registers_at_start() {
    const auto r = tuneblk({"trace", DEMO_BLOCK_PATH, "--steps", "1", "--script", "0:start=0"});
    std::array<int, 256> image{};
    image.fill(-1);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string step, reg, value;
        words >> step >> reg >> value;
        if (reg == "=" && value == "start") break;
        if (reg != "=") image[std::stoul(reg, nullptr, 16)] = static_cast<int>(std::stoul(value, nullptr, 16));
    }
    return image;
}

TEST(PlaySerialBoard, APauseSilencesTheBoardAndEveryJumpGivesItTheChipsState) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    test_support::PtyProgram play(
        TUNEBLK_BINARY, {"play", DEMO_BLOCK_PATH, "--tune", "0", "--audio", "none", "--opl", "serial:" + board.path()},
        {});
    ASSERT_TRUE(play.wait_for("playing", test_support::Ms(5000))) << play.screen();
    // Each key after 0.7 s of play (the screen read meanwhile, so the player never blocks).
    auto play_for = [&play](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) play.pump(test_support::Ms(50));
    };
    for (const char* key : {" ", " ", "r", "q"}) {
        play_for(700);
        play.type(key);
    }
    ASSERT_EQ(play.wait_exit(test_support::Ms(5000)), 0) << play.screen();
    const auto writes = board.writes(SerialEncoding::sync);

    // Where the board was silenced: the start, the first load, the pause, the resume's load, the
    // restart's load and the end.
    std::vector<std::size_t> silences;
    for (std::size_t i = 0; i + kSilenceWrites <= writes.size(); ++i) {
        const std::vector<BoardWrite> window(writes.begin() + static_cast<long>(i),
                                             writes.begin() + static_cast<long>(i + kSilenceWrites));
        if (left_sounding(window, 0).empty() && (silences.empty() || i >= silences.back() + kSilenceWrites))
            silences.push_back(i);
    }
    ASSERT_GE(silences.size(), 6u);
    EXPECT_EQ(silences.back(), writes.size() - kSilenceWrites);

    // The first load and the restart's both give the chip as it is once the tune has started.
    const auto image = registers_at_start();
    std::size_t loads_checked = 0;
    for (const std::size_t at : {silences[1], silences[4]}) {
        std::size_t i = at + kSilenceWrites, loaded = 0;
        for (; i < writes.size() && loaded < 120; ++i, ++loaded) {
            const auto [bank, reg, value] = writes[i].write;
            if (image[reg] >= 0) {
                EXPECT_EQ(value, image[reg]) << "load at " << at << ", register 0x" << std::hex << +reg;
            }
        }
        loads_checked += loaded == 120;
        // Every key-on register comes last, so notes start only on a whole chip state.
        EXPECT_EQ(writes[at + kSilenceWrites + 119].write.reg, 0xB8);
    }
    EXPECT_EQ(loads_checked, 2u);
}

TEST(PlaySerialBoard, TheBoardGetsTheTunesWritesAndEndsSilent) {
    for (const auto& [name, encoding] : {std::pair{"sync", SerialEncoding::sync}, {"plain", SerialEncoding::plain}}) {
        PtyBoard board;
        ASSERT_TRUE(board.ok());
        const auto r = tuneblk({"play", DEMO_BLOCK_PATH, "--tune", "0", "--seconds", "2", "--quiet", "--opl",
                                "serial:" + board.path() + "," + name});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const auto writes = board.writes(encoding);
        EXPECT_EQ(board.dropped(), 0u) << name;
        ASSERT_GT(writes.size(), 3 * kSilenceWrites) << name;
        EXPECT_EQ(left_sounding({writes.begin(), writes.begin() + kSilenceWrites}, 0), "") << name;
        EXPECT_EQ(left_sounding(writes, writes.size() - kSilenceWrites), "") << name;

        // After the chip's state (silence, then every register), the tune's writes in the
        // trace's order, for the 2 s played.
        const auto expected = traced_tune(99);
        ASSERT_GT(expected.size(), 100u);
        auto tune_from = [&](std::size_t at) {
            if (at + expected.size() > writes.size()) return false;
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (writes[at + i].write != expected[i]) return false;
            return true;
        };
        std::size_t at = kSilenceWrites;
        while (at < kSilenceWrites + 2 * kSilenceWrites + 256 && !tune_from(at)) ++at;
        ASSERT_TRUE(tune_from(at)) << name << ": the tune's writes never came in order";
        // The 2 s took real time on the line.
        EXPECT_GT(writes[at + expected.size() - 1].seconds - writes[at].seconds, 1.8) << name;
    }
}

TEST(PlaySerialBoard, ASignalLeavesTheBoardSilent) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    test_support::RunOptions options;
    options.signal = SIGINT;
    options.signal_after_ms = 1500;
    const auto r =
        tuneblk({"play", DEMO_BLOCK_PATH, "--tune", "0", "--quiet", "--opl", "serial:" + board.path()}, options);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    const auto writes = board.writes(SerialEncoding::sync);
    ASSERT_GT(writes.size(), 3 * kSilenceWrites);
    EXPECT_EQ(left_sounding(writes, writes.size() - kSilenceWrites), "");
}

TEST(PlaySerialBoard, AMissingDeviceFailsWithoutPlaying) {
    const auto r = tuneblk({"play", DEMO_BLOCK_PATH, "--tune", "0", "--quiet", "--opl", "serial:/dev/ttyNONE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tuneblk: play: /dev/ttyNONE: cannot open (No such file or directory)\n");
    const auto bad = tuneblk({"play", DEMO_BLOCK_PATH, "--tune", "0", "--opl", "serial:/dev/ttyUSB0,odd"});
    EXPECT_EQ(bad.status, 2) << bad.err;
}

}  // namespace
