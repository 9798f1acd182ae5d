// tuneblk unpack --gm as a user runs it, and what a General MIDI player (timidity, when installed)
// makes of the result: it reads the file itself, so this check does not rest on our own reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "tests/midi/fixtures.h"
#include "tests/midi/test_support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class GmUnpack : public midi_test::TempFolderTest {
protected:
    GmUnpack() : TempFolderTest("gm-unpack-") {}
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs a command line cut at its spaces (no shell reads it); gives the exit code, with
    // standard output and then standard error in out.
    static int run(const std::string& line, std::string& out) {
        const std::vector<std::string> words = test_support::words(line);
        const test_support::ProgramRun r =
            test_support::run_program(words.front(), {words.begin() + 1, words.end()}, {});
        out = r.out + r.err;
        return r.status < 128 ? r.status : -1;
    }
    static int tuneblk(const std::string& args, std::string& out) { return run(std::string(TUNEBLK_EXE) + " " + args, out); }

    // A block of one tune: a melody and a bass of their own programs over a drum pattern,
    // 16 bars at 120 beats a minute (32 s), then a held chord to the end.
    fs::path block() {
        midi_test::Midi m(96, 1);
        m.tempo(0, 500000).program(0, 0, 73).program(0, 1, 33);
        const int drums[] = {36, 42, 38, 42};
        for (uint32_t beat = 0; beat < 64; ++beat) {
            uint32_t t = beat * 96;
            m.note(t, 90, 9, drums[beat % 4], 100);
            m.note(t, 40, 0, 67 + static_cast<int>(beat * 5 % 12), 80).note(t + 48, 40, 0, 72, 60);
            if (beat % 2 == 0) m.note(t, 180, 1, 36 + static_cast<int>(beat % 7), 110);
        }
        m.note(64 * 96, 4 * 96, 0, 60, 90).note(64 * 96, 4 * 96, 1, 48, 90);
        auto mid = put("song.mid", m.bytes());
        auto blk = dir_ / "song.blk";
        std::string out;
        EXPECT_EQ(tuneblk("build -q -o " + blk.string() + " " + mid.string(), out), 0) << out;
        return blk;
    }

    // timidity's arguments with a configuration that loads (the packaged default may name a
    // sound font that is not installed); nothing when timidity cannot play here.
    std::optional<std::string> timidity(const fs::path& probe) {
        std::vector<std::string> configs{""};
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/etc/timidity", ec))
            if (entry.path().extension() == ".cfg") configs.push_back("-c " + entry.path().string() + " ");
        for (const auto& config : configs) {
            std::string out;
            if (run("timidity " + config + "-Or -o /dev/null " + probe.string(), out) == 0 &&
                out.find("Error reading configuration") == std::string::npos)
                return "timidity " + config;
        }
        return std::nullopt;
    }

};

TEST_F(GmUnpack, AGmPlayerPlaysEveryNoteForTheTunesWholeLength) {
    auto blk = block();
    auto gm = dir_ / "gm.mid";
    std::string out;
    const test_support::ProgramRun unpacked =
        test_support::run_program(TUNEBLK_EXE, {"unpack", blk.string(), "--gm", "--tune", "0", "-o", "-"}, {});
    std::ofstream(gm, std::ios::binary) << unpacked.out;
    out = unpacked.err;
    ASSERT_EQ(unpacked.status, 0) << out;
    ASSERT_EQ(read(gm).substr(0, 4), "MThd");
    if (!test_support::on_path("timidity")) GTEST_SKIP() << "timidity is not installed (apt-get install timidity)";
    auto player = timidity(gm);
    if (!player) GTEST_SKIP() << "timidity finds no configuration that loads (/etc/timidity)";

    ASSERT_EQ(run(*player + "-idvv -Or -o /dev/null " + gm.string(), out), 0) << out;
    EXPECT_NE(out.find("Notes lost totally: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Notes cut: 0"), std::string::npos) << out;
    std::smatch time;
    ASSERT_TRUE(std::regex_search(out, time, std::regex("Playing time: ~([0-9]+) seconds"))) << out;
    int seconds = std::stoi(time[1]);
    EXPECT_GE(seconds, 33) << out;  // 32 s of bars and the chord's 2 s: nothing stops early
    EXPECT_LE(seconds, 38) << out;  // ... and no note left sounding on

    // The programs and the drums as the player takes them: the drums from channel 10 under
    // their General MIDI numbers.
    ASSERT_EQ(run(*player + "-Ol -o - " + gm.string(), out), 0) << out;
    std::set<int> programs, drums;
    std::regex line("(Tonebank|Drumset) 0 ([0-9]+) ");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        ((*it)[1] == "Drumset" ? drums : programs).insert(std::stoi((*it)[2]));
    EXPECT_EQ(drums, (std::set<int>{36, 38, 42})) << out;
    EXPECT_TRUE(programs.contains(72) && programs.contains(32)) << out;  // the bank's flute and bass sounds
    EXPECT_FALSE(programs.contains(0)) << out;
}

TEST_F(GmUnpack, PlainUnpackStaysTheTunesImageAndOptionsAreChecked) {
    auto blk = block();
    std::string out;
    ASSERT_EQ(tuneblk("unpack " + blk.string() + " -o " + (dir_ / "plain").string(), out), 0) << out;
    ASSERT_EQ(tuneblk("unpack " + blk.string() + " --gm -o " + (dir_ / "gm").string(), out), 0) << out;
    auto plain = read(dir_ / "plain" / "tune-00.mid"), gm = read(dir_ / "gm" / "tune-00.mid");
    const std::string gm_on = "\xF0\x05\x7E\x7F\x09\x01\xF7";
    EXPECT_EQ(plain.find(gm_on), std::string::npos);
    EXPECT_NE(gm.find(gm_on), std::string::npos);
    // The driver's own events (timbres, mode, range) stay in the image and leave the GM file.
    EXPECT_NE(plain.find("\xFF\x7F"), std::string::npos);
    EXPECT_EQ(gm.find("\xFF\x7F"), std::string::npos);

    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"--bank " + blk.string(), 2, "--bank requires --gm"},
        {"--gm --bank " + (dir_ / "missing.op2").string(), 1, "missing.op2: cannot open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tuneblk("unpack " + blk.string() + " -o " + (dir_ / "x").string() + " " + c.args, out), c.status) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
