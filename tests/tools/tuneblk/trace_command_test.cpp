// tuneblk trace run as a program: whole outputs against expected files, and its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

struct TraceRun {
    std::string out;
    std::string err;
    int status;
};

TraceRun run_trace(const std::vector<std::string>& args) {
    std::vector<std::string> trace_args{"trace"};
    trace_args.insert(trace_args.end(), args.begin(), args.end());
    const test_support::ProgramRun run = test_support::run_program(TUNEBLK_EXE, trace_args, {});
    // A program ended by a signal counts as no exit status at all.
    return {run.out, run.err, run.status < 128 ? run.status : -1};
}

std::string data(const std::string& name) { return std::string(TUNEBLK_TEST_DATA_DIR) + "/" + name; }

std::string read_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Whole outputs. Each expected file begins with the cold start's detection and warm start (the
// FM driver's); every line after it was worked out from the tune's bytes.
TEST(TraceCommand, WholeRunsMatchTheirExpectedTraces) {
    const std::string requests =
        "1:start=0; 2:check=0; 3:check=0x80; 4:stop=1; 5:vol=9,0x40; 5:vol=0,0x40; 6:freq=0,0x110; 22:check=0;"
        "23:req=8; 24:start=0,1; 25:stopall; 26:check=0; 26:req=2";
    struct Case {
        const char* block;
        std::vector<std::string> options;
        const char* expected;
    };
    const Case cases[] = {
        // One note on voice 0 and, after the tune ended, on voice 1; channel volume shows in the stop-all.
        {"trace-one-note.blk", {"--steps", "27", "--script", requests}, "trace-one-note.expected"},
        // The same tune packed (mark 0x63) plays register for register the same.
        {"trace-one-note-packed.blk", {"--steps", "27", "--script", requests}, "trace-one-note.expected"},
        // Two tracks, running status, a repeat restart, without a board: the cold start fails.
        {"trace-repeat.blk", {"--no-board", "--steps", "8", "--script", "1:start=0x80; 4:check=0; 6:stop=0; 6:check=0; 6:stopall"},
         "trace-repeat-no-board.expected"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{data(c.block)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TraceRun r = run_trace(args);
        EXPECT_EQ(r.status, 0) << c.block << ": " << r.err;
        EXPECT_EQ(r.out, read_text(data(c.expected))) << c.block;
    }
}

TEST(TraceCommand, FileErrorsAreOneLineNamingTheFile) {
    const std::string empty = ::testing::TempDir() + "empty_" + std::to_string(getpid()) + ".blk";
    std::ofstream{empty};
    for (const std::string& file : {std::string("/nonexistent/tune.blk"), empty, ::testing::TempDir()}) {
        const TraceRun r = run_trace({file, "--steps", "3"});
        EXPECT_NE(r.status, 0) << file;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    }
    std::remove(empty.c_str());
}

TEST(TraceCommand, BadScriptItemsAreReportedWithTheirPosition) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"0:init; 1:strt=3", "item 2 \"1:strt=3\""},
        {"1:start=300", "item 1"},
        {"x:stopall", "item 1"},
        {"1:vol=3", "item 1"},
        {"1:stopall=2", "item 1"},
        {";;2:check", "item 3"},
        {"5:stopall", "--steps 4"},
    };
    for (const Case& c : cases) {
        const TraceRun r = run_trace({data("trace-one-note.blk"), "--steps", "4", "--script", c.script});
        EXPECT_NE(r.status, 0) << c.script;
        EXPECT_TRUE(r.out.empty()) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
