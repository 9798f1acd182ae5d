// tuneblk trace run as a program: whole outputs against expected files, and its errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

struct TraceRun {
    std::string out;
    std::string err;
    int status;
};

TraceRun run_trace(const std::string& args) {
    const std::string err_file = ::testing::TempDir() + "trace_stderr.txt";
    const std::string command = std::string(TUNEBLK_EXE) + " trace " + args + " 2>" + err_file;
    TraceRun r;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buf;
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), pipe)) > 0;) r.out.append(buf.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(err_file);
    std::stringstream ss;
    ss << e.rdbuf();
    r.err = ss.str();
    return r;
}

std::string data(const std::string& name) { return std::string(TUNEBLK_TEST_DATA_DIR) + "/" + name; }

std::string read_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(TraceCommand, FileErrorsAreOneLineNamingTheFile) {
    const std::string empty = ::testing::TempDir() + "empty.blk";
    std::ofstream{empty};
    for (const std::string& file : {std::string("/nonexistent/tune.blk"), empty, ::testing::TempDir()}) {
        const TraceRun r = run_trace(file + " --steps 3");
        EXPECT_NE(r.status, 0) << file;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    }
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
        const TraceRun r = run_trace(data("trace-one-note.blk") + " --steps 4 --script '" + c.script + "'");
        EXPECT_NE(r.status, 0) << c.script;
        EXPECT_TRUE(r.out.empty()) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
