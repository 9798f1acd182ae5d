// tuneblk build and unpack as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/midi/fixtures.h"
#include "tests/midi/test_support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class BuildCommand : public midi_test::TempFolderTest {
protected:
    BuildCommand() : TempFolderTest("build-cmd-") {}
    static std::vector<uint8_t> read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs tuneblk with args cut at their spaces; gives the exit code and fills err with
    // standard error (and out, when given, with standard output).
    int run(const std::string& args, std::string& err, std::string* out = nullptr) {
        const test_support::ProgramRun r = test_support::run_program(TUNEBLK_EXE, test_support::words(args), {});
        err = r.err;
        if (out) *out = r.out;
        return r.status < 128 ? r.status : -1;
    }

};

std::vector<uint8_t> song(int shift) {
    midi_test::Midi m(192, 2);
    m.tempo(0, 450000);
    for (uint32_t i = 0; i < 200; ++i) {
        m.note(i * 48, 40, 0, 50 + static_cast<int>((i * 7 + shift) % 30), 70 + static_cast<int>(i % 50), 1);
        if (i % 4 == 0) m.note(i * 48, 180, 1, 40 + shift, 90, 1).note(i * 48, 20, 9, 36 + static_cast<int>(i % 8), 100, 1);
    }
    return m.bytes();
}

TEST_F(BuildCommand, BuildUnpackBuildGivesTheSameBlock) {
    auto a = put("a.mid", song(0)), b = put("b.mid", song(3));
    std::string err;
    auto blk = dir_ / "x.blk";
    ASSERT_EQ(run("build -o " + blk.string() + " " + a.string() + " " + b.string(), err), 0) << err;
    EXPECT_NE(err.find("notes"), std::string::npos);
    EXPECT_NE(err.find("packing"), std::string::npos);
    ASSERT_EQ(run("unpack " + blk.string() + " -o " + (dir_ / "out").string(), err), 0) << err;
    ASSERT_TRUE(fs::exists(dir_ / "out" / "tune-00.mid"));
    ASSERT_TRUE(fs::exists(dir_ / "out" / "tune-01.mid"));
    auto again = dir_ / "y.blk";
    ASSERT_EQ(run("build -o " + again.string() + " " + (dir_ / "out" / "tune-00.mid").string() + " " +
                      (dir_ / "out" / "tune-01.mid").string(), err), 0) << err;
    EXPECT_EQ(read(blk), read(again));

    // One tune to a name ending in .mid is that file (its folder made); a folder of that name
    // that exists still takes tune-NN.mid.
    ASSERT_EQ(run("unpack " + blk.string() + " --tune 1 -o " + (dir_ / "one" / "b.MID").string(), err), 0) << err;
    EXPECT_EQ(read(dir_ / "one" / "b.MID"), read(dir_ / "out" / "tune-01.mid"));
    fs::create_directories(dir_ / "d.mid");
    ASSERT_EQ(run("unpack " + blk.string() + " --tune 0 -o " + (dir_ / "d.mid").string(), err), 0) << err;
    EXPECT_EQ(read(dir_ / "d.mid" / "tune-00.mid"), read(dir_ / "out" / "tune-00.mid"));
}

TEST_F(BuildCommand, ATuneTooLongForABlockIsStoppedWhereItFits) {
    midi_test::Midi m;
    for (uint32_t i = 0; i < 20000; ++i)
        m.note(i * 24, 20, 0, 40 + static_cast<int>(i * 7 % 50), 30 + static_cast<int>(i * 13 % 97));
    auto mid = put("long.mid", m.bytes());
    auto blk = dir_ / "long.blk";
    std::string err;
    ASSERT_EQ(run("build -o " + blk.string() + " " + mid.string(), err), 0) << err;
    EXPECT_NE(err.find("stopped at"), std::string::npos) << err;
    auto size = fs::file_size(blk);
    EXPECT_LE(size, 0xFFFFu);
    EXPECT_GT(size, 0xFFFFu * 9 / 10);  // stopped near the limit, not far before it
    // Two tunes that fit only one at a time are refused, naming the block, after a line for each
    // tune's size, the limit, and which tune to leave out.
    auto two = dir_ / "two.blk";
    EXPECT_EQ(run("build -o " + two.string() + " " + mid.string() + " " + mid.string(), err), 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
    EXPECT_NE(err.find("tune 1 (" + mid.string() + "): "), std::string::npos) << err;
    EXPECT_NE(err.find("it holds at most 65535"), std::string::npos) << err;
    EXPECT_NE(err.find("bytes too many: leave out " + mid.string()), std::string::npos) << err;
    EXPECT_NE(err.find("two.blk"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(two));
    // Far more than 256 different byte pairs: packing C stores only the start of it, where
    // they are few enough, and with nothing allowed to give way it says what to use.
    EXPECT_EQ(run("build --pack C -o " + two.string() + " " + mid.string(), err), 0) << err;
    EXPECT_NE(err.find("stopped at"), std::string::npos) << err;
    EXPECT_NE(err.find("packing C"), std::string::npos) << err;
    EXPECT_EQ(run("build --pack C --fit none -o " + two.string() + " " + mid.string(), err), 2);
    EXPECT_NE(err.find("--pack C cannot store this tune: use --pack auto"), std::string::npos) << err;
}

TEST_F(BuildCommand, APackedTuneStaysWithinThePositionsTheDriverAddresses) {
    // Packing halves this tune, so the stored form has room for far more than the 65,536 logical
    // positions that the driver can reach: the image is what must fit.
    midi_test::Midi m;
    for (uint32_t i = 0; i < 30000; ++i) m.note(i * 24, 20, 0, 60 + static_cast<int>(i % 2));
    auto mid = put("dense.mid", m.bytes());
    auto blk = dir_ / "dense.blk";
    auto json = dir_ / "dense.json";
    std::string err;
    ASSERT_EQ(run("build -o " + blk.string() + " --report-json " + json.string() + " " + mid.string(), err), 0) << err;
    EXPECT_NE(err.find("more than the 65,536 positions the driver addresses"), std::string::npos) << err;
    EXPECT_LT(fs::file_size(blk), 0x9000u);  // about half of the 65,536
    auto report = read(json);
    std::string text(report.begin(), report.end());
    EXPECT_NE(text.find("\"stopped\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"notes_played\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"timing_error_max_ms\""), std::string::npos) << text;
    EXPECT_NE(err.find("notes played; on time within"), std::string::npos) << err;
    std::string info_err, info;
    ASSERT_EQ(run("info " + blk.string(), info_err, &info), 0) << info_err;
    EXPECT_EQ(info.find("no end"), std::string::npos);
    // Unpacked, the tune builds again into the same block.
    ASSERT_EQ(run("unpack " + blk.string() + " -o " + (dir_ / "out").string(), err), 0) << err;
    auto again = dir_ / "again.blk";
    ASSERT_EQ(run("build -o " + again.string() + " " + (dir_ / "out" / "tune-00.mid").string(), err), 0) << err;
    EXPECT_EQ(read(blk), read(again));
    // With nothing allowed to give way, the tune is refused.
    EXPECT_NE(run("build --fit none -o " + (dir_ / "none.blk").string() + " " + mid.string(), err), 0);
    EXPECT_NE(err.find("--fit end"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "none.blk"));
}

TEST_F(BuildCommand, BadInputGivesOneLineAndNoOutput) {
    auto good = put("good.mid", song(0));
    std::vector<uint8_t> format2 = song(0);
    format2[9] = 2;
    std::vector<uint8_t> truncated = song(0);
    truncated.resize(truncated.size() - 40);
    const std::pair<std::string, std::string> cases[] = {
        {put("text.mid", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}).string(), "text.mid"},
        {put("f2.mid", format2).string(), "f2.mid"},
        {put("cut.mid", truncated).string(), "cut.mid"},
        {"--bank " + good.string() + " " + good.string(), "good.mid"},
        {(dir_ / "missing.mid").string(), "missing.mid"},
    };
    for (const auto& [args, name] : cases) {
        std::string err;
        auto out = dir_ / "never.blk";
        EXPECT_NE(run("build -o " + out.string() + " " + good.string() + " " + args, err), 0) << args;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(name), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
    std::string err;
    EXPECT_NE(run("unpack " + good.string() + " -o " + (dir_ / "u").string(), err), 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
