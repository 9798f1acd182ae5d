// The tester through its real binary, headless: keys from a script on a virtual clock, the
// screen compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tune_block_builder.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

// The expected screen text ends its lines in CR LF, while the host's own notes on standard error
// end in a bare LF. The tests compare whole strings, so a changed line ending fails them as surely
// as a changed word.
const std::string kBanner = "Tune block tester v1.1\r\n";
const std::string kPress = "Press ESC to quit.\r\n";
const std::string kStarted = "Tune started.\r\n";
const std::string kStopped = "Tune stopped.\r\n";
const std::string kDone = "Done.\r\n";

std::string times(int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// Tune lengths in MIDI ticks: a short tune is over in about 10 driver ticks, a long one plays
// for about 20 seconds (1,000 driver ticks).
constexpr std::uint32_t kShort = 23;
// Both lengths come from 2.3 MIDI ticks to a driver tick: 23 / 2.3 = 10 and 2300 / 2.3 = 1,000. At
// 50 driver ticks a second the latter is 20 seconds, and the times in the key scripts count the
// same ticks.
constexpr std::uint32_t kLong = 2300;

// The block files are written once for the suite and then only read; tests add traces and a folder
// beside them. Each run has that folder as its current one, so the cases can name blocks without a
// path.
class TesterHeadless : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's folder,
        // which matters because teardown deletes the whole of it.
        dir_ = fs::temp_directory_path() / ("tester-e2e-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        using test_support::one_note_tune;
        std::vector<Bytes> shorts;
        // 35 tunes give one to each of the keys 1 to 9 and a to z (9 + 26), so z reaches the last,
        // number 34. The second argument cycles through 0 to 8: tune 9 gets 0 again and tune 34
        // gets 7.
        for (int i = 0; i < 35; ++i) shorts.push_back(one_note_tune(kShort, static_cast<std::uint8_t>(i % 9)));
        test_support::write_file(dir_ / "short35.blk", test_support::tune_block(shorts));
        std::vector<Bytes> longs;
        // Ten is one more than can play at once. The tenth key then names a tune that exists, and
        // its refusal can only come from the limit on playing tunes.
        for (int i = 0; i < 10; ++i) longs.push_back(one_note_tune(kLong, static_cast<std::uint8_t>(i % 9)));
        test_support::write_file(dir_ / "long10.blk", test_support::tune_block(longs));
        test_support::write_file(dir_ / "two.blk", test_support::tune_block({one_note_tune(kShort), one_note_tune(kShort)}));
        test_support::write_file(dir_ / "empty.blk", {});
        Bytes big = test_support::tune_block({one_note_tune(kShort)});
        // The padding goes after a complete one-tune block, so cutting the file at 65,535 bytes
        // drops 4,465 bytes of filler and leaves the tune whole.
        big.resize(70'000, 0xEE);
        test_support::write_file(dir_ / "big.blk", big);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static test_support::ProgramRun run(std::vector<std::string> args, test_support::RunOptions options = {}) {
        // This replaces any folder the caller set; the options are a copy, so the caller's own
        // stay as they were.
        options.cwd = dir_;
        return test_support::run_program(TESTFM_BINARY, args, options);
    }
    static test_support::ProgramRun keys(const std::string& script, std::vector<std::string> tail) {
        // Host options must stand before the block file, so the script goes in front of the tail:
        // two.blk becomes --keys, the script, two.blk.
        tail.insert(tail.begin(), {"--keys", script});
        return run(tail);
    }

    // Static because the suite's set-up and tear-down run without a fixture object, and each test
    // gets a new one.
    static fs::path dir_;
};
fs::path TesterHeadless::dir_;

const std::string kNoBlockNote =
    "testfm: no block named; usage: testfm [HOST OPTIONS] [--] BLOCKFILE [SWITCHES...] (testfm --help lists the host "
    "options)\n";

// The meaning of args depends on the table: StartUpMessages passes it as the whole command line,
// KeysStartTheirTunes takes args[0] as the key script, and TunesAtTheLimits adds the block file as
// args[1].
struct Case {
    const char* what;
    std::vector<std::string> args;  // host options and tail
    std::string screen;
    // Left out, it stands for a run that writes nothing there. Only StartUpMessages compares it.
    std::string err = "";  // the host's note on standard error
};

// The tester's own failures still exit with 0, unlike a bad host option, which gives 2. The
// command tail error comes before the banner, the other failures after it.
TEST_F(TesterHeadless, StartUpMessages) {
    const Case cases[] = {
        {"no file name", {"--keys", "1:esc"}, "There has been a command tail error.\r\n", kNoBlockNote},
        {"switches only", {"--keys", "1:esc", "/q"}, "There has been a command tail error.\r\n", kNoBlockNote},
        {"missing file", {"--keys", "1:esc", "nothere.blk"}, kBanner + "Error reading file.\r\n",
         "testfm: nothere.blk: no such file on drive C: (the current folder)\n"},
        {"empty file", {"--keys", "1:esc", "empty.blk"}, kBanner + "File is 0 length.\r\n"},
        {"no board", {"--no-board", "--keys", "1:esc", "two.blk"}, kBanner + "No FM board installed.\r\n"},
        {"too little memory", {"--memory", "100", "--keys", "1:esc", "two.blk"}, kBanner + "Not enough memory!\r\n"},
        {"ESC prints Done only", {"--keys", "1:esc", "two.blk"}, kBanner + kPress + kDone},
        {"names in any case", {"--keys", "1:esc", "TWO.Blk"}, kBanner + kPress + kDone},
        {"switches and a second name change nothing", {"--keys", "1:1 40:esc", "/q", "two.blk", "out.blk", "/x"},
         kBanner + kPress + kStarted + kStopped + kDone},
        {"a file over 65,535 bytes plays its first 65,535", {"--keys", "1:1 40:esc", "big.blk"},
         kBanner + kPress + kStarted + kStopped + kDone},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.out, c.screen) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST_F(TesterHeadless, StatsOnTheVirtualClockSayTheClockIsVirtual) {
    // ESC at tick 100 sets the count in the note: 100 ticks at 50 a second make 2.00 s.
    const auto r = run({"--stats", "--keys", "1:1 100:esc", "two.blk"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "testfm: 100 timer ticks on the virtual clock (2.00 s of PC time); the rate is exact by "
                     "construction, not measured against real time\n");
}

TEST_F(TesterHeadless, KeysStartTheirTunes) {
    // A short tune reports its start and its end; one started with the repeat flag only its start.
    const std::string once = kBanner + kPress + kStarted + kStopped + kDone;
    // 400 ticks are room for about 40 passes of a short tune, so a stop line printed at the end of
    // a pass would show up here.
    const std::string repeating = kBanner + kPress + kStarted + kDone;
    const std::string nothing = kBanner + kPress + kDone;
    // Letters continue after the digits: a is 9, so H, the eighth letter, is 9 + 7 = 16. Up arrow
    // arrives as 0 and then 0x48, the code of H; F1 as 0 and then 0x3B, a semicolon, which names
    // no tune. The shifted digits are those of a UK keyboard, with the double quote on 2 and the
    // pound sign on 3.
    const Case cases[] = {
        {"1: tune 0", {"1:1 60:esc"}, once},
        {"!: tune 0 repeating", {"1:! 400:esc"}, repeating},
        {"a: tune 9", {"1:a 60:esc"}, once},
        {"A: tune 9 repeating", {"1:A 400:esc"}, repeating},
        {"z: tune 34", {"1:z 60:esc"}, once},
        {"Z: tune 34 repeating", {"1:Z 400:esc"}, repeating},
        {"pound sign: tune 2 repeating", {"1:\xC2\xA3 400:esc"}, repeating},
        {"0 does nothing", {"1:0 60:esc"}, nothing},
        {"shifted 0 does nothing", {"1:) 60:esc"}, nothing},
        {"up arrow is 0 then H: tune 16 repeating", {"1:up 400:esc"}, repeating},
        {"F1 is 0 then ';': nothing", {"1:f1 60:esc"}, nothing},
        {"space with nothing playing", {"1:space 60:esc"}, nothing},
        {"a repeating tune stops on space", {"1:! 200:space 260:esc"}, kBanner + kPress + kStarted + kStopped + kDone},
        {"ESC with two tunes playing: Done only", {"1:! 1:\" 50:esc"}, kBanner + kPress + kStarted + kStarted + kDone},
        {"ESC ends the run when the script has none", {"1:1"}, kBanner + kPress + kStarted + kDone},
    };
    for (const auto& c : cases) {
        const auto r = keys(c.args[0], {"short35.blk"});
        EXPECT_EQ(r.out, c.screen) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

TEST_F(TesterHeadless, TunesAtTheLimits) {
    // The restart case needs the long tune, still playing at ticks 100 and 200. In two.blk the key
    // 3 asks for tune 2, the first number past the end.
    const Case cases[] = {
        {"restarting a playing tune prints nothing", {"1:1 100:1 200:1 300:esc", "long10.blk"},
         kBanner + kPress + kStarted + kDone},
        {"a tune number at or above the count does nothing", {"1:3 1:9 1:z 60:esc", "two.blk"},
         kBanner + kPress + kDone},
        {"a tenth tune while nine play does nothing", {"1:1 1:2 1:3 1:4 1:5 1:6 1:7 1:8 1:9 5:a 20:esc", "long10.blk"},
         kBanner + kPress + times(9, kStarted) + kDone},
        {"space stops three tunes with three lines", {"1:1 1:2 1:3 10:space 20:esc", "long10.blk"},
         kBanner + kPress + times(3, kStarted) + times(3, kStopped) + kDone},
        {"a repeating tune never stops by itself", {"1:! 3000:esc", "short35.blk"},
         kBanner + kPress + kStarted + kDone},
    };
    for (const auto& c : cases) {
        const auto r = keys(c.args[0], {c.args[1]});
        EXPECT_EQ(r.out, c.screen) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

TEST_F(TesterHeadless, TraceRecordsEveryChipWriteByTick) {
    const fs::path trace = dir_ / "trace.txt";
    const auto r = run({"--trace", trace.string(), "--keys", "5:1 60:esc", "two.blk"});
    ASSERT_EQ(r.status, 0);
    std::ifstream in(trace);
    const std::regex line_format(R"((\d+) ([0-9a-f]{2}) ([0-9a-f]{2}))");
    std::string line;
    unsigned lines = 0, first_key_on_step = 0;
    unsigned last_step = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        // The whole line must match, so a stray field or an upper-case hex digit stops the test
        // before the numbers are parsed.
        ASSERT_TRUE(std::regex_match(line, m, line_format)) << line;
        const auto step = static_cast<unsigned>(std::stoul(m[1]));
        EXPECT_GE(step, last_step) << line;  // ticks only go forward
        last_step = step;
        const auto reg = std::stoul(m[2], nullptr, 16), value = std::stoul(m[3], nullptr, 16);
        if (lines == 0) {
            EXPECT_EQ(step, 0u) << "the cold start comes before the first tick";
        }
        // Registers 0xB0 to 0xB8 belong to the nine melodic voices, and bit 0x20 is key-on. Zero
        // means none seen yet, so a trace without a key-on fails the lower bound of 5 below.
        if (reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) && first_key_on_step == 0) first_key_on_step = step;
        ++lines;
    }
    // An empty or missing trace skips the loop and its checks; this line catches it.
    EXPECT_GT(lines, 20u);
    // The key at tick 5 starts the tune; its first note sounds on the next driver tick.
    EXPECT_GE(first_key_on_step, 5u);
    EXPECT_LE(first_key_on_step, 7u);
    // The tune is over near tick 16, so a write at tick 60 or later shows that the chip is still
    // written to when ESC ends the run.
    EXPECT_GE(last_step, 60u);
}

TEST_F(TesterHeadless, HostOptions) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: testfm"), std::string::npos);
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("testfm ")) << version.out;

    // The block file is good in all three, so the refusal comes from the host option alone.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--frobnicate", "two.blk"}, {"--keys", "1:nokey", "two.blk"}, {"--mount", "D:/no/such/dir", "two.blk"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << "the tester must not start";
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(TesterHeadless, MountedDriveServesTheBlock) {
    fs::create_directories(dir_ / "music");
    fs::copy_file(dir_ / "two.blk", dir_ / "music" / "Tune.BLK", fs::copy_options::overwrite_existing);
    // The current folder holds no tune.blk, so the tune can only come from the mounted one. The
    // lower-case name also has to find Tune.BLK.
    const auto r = run({"--mount", "D:" + (dir_ / "music").string(), "--keys", "1:1 60:esc", "d:\\tune.blk"});
    EXPECT_EQ(r.out, kBanner + kPress + kStarted + kStopped + kDone);
}

// Real time with standard input a pipe: a signal ends the run through the exit path, without
// "Done.", all voices silenced, status 128 + the signal.
TEST_F(TesterHeadless, SignalsEndTheRunThroughItsExitPath) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        const fs::path trace = dir_ / "signal-trace.txt";
        test_support::RunOptions o;
        // The repeating key keeps the tune going until the signal. Played once, a short tune lasts
        // about 10 ticks, or 200 ms, and could end just as the signal comes.
        o.stdin_data = "!";
        o.keep_stdin_open = true;
        o.signal = signo;
        // Waiting for the start line keeps the signal from arriving before there is a tune to
        // silence.
        o.signal_after_output = kStarted;
        o.signal_after_ms = 200;  // a few ticks into the tune
        const auto r = run({"--trace", trace.string(), "short35.blk"}, o);
        EXPECT_EQ(r.status, 128 + signo);
        EXPECT_EQ(r.out, kBanner + kPress + kStarted);

        // The last writes to the key-on registers leave every melodic voice silent.
        std::ifstream in(trace);
        std::string line;
        std::array<int, 9> last_b{};
        // -1 has all bits set, 0x20 among them, so a voice the trace never writes fails the check
        // below instead of passing as silent.
        last_b.fill(-1);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            unsigned step;
            std::string reg, value;
            fields >> step >> reg >> value;
            const auto r_ = std::stoul(reg, nullptr, 16);
            // Later lines overwrite earlier ones, which leaves the final value for each voice.
            if (r_ >= 0xB0 && r_ <= 0xB8) last_b[r_ - 0xB0] = static_cast<int>(std::stoul(value, nullptr, 16));
        }
        for (int v = 0; v < 9; ++v) EXPECT_EQ(last_b[v] & 0x20, 0) << "voice " << v << " signal " << signo;
    }
}

}  // namespace
