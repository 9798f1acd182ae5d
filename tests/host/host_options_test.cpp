#include "host/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

host::HostOptionsParse parse(std::vector<std::string> args) {
    args.insert(args.begin(), "testfm");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return host::parse_host_options(static_cast<int>(argv.size()), argv.data());
}

using Tail = std::vector<std::string>;

TEST(HostOptions, OptionsEndAtTheFirstNonOptionOrDoubleDash) {
    struct Case {
        std::vector<std::string> args;
        Tail tail;
    };
    const Case cases[] = {
        {{}, {}},
        {{"tune.blk"}, {"tune.blk"}},
        {{"--no-board", "tune.blk", "--help", "/q"}, {"tune.blk", "--help", "/q"}},
        {{"--", "--help"}, {"--help"}},
        {{"--no-board", "--", "x", "--", "y"}, {"x", "--", "y"}},
        {{"-x", "tune"}, {"-x", "tune"}},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.args);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.options.tail, c.tail);
        EXPECT_FALSE(r.options.help);
    }
}

TEST(HostOptions, ReadsEveryOptionInBothSpellings) {
    const auto r = parse({"--keys", "1:a", "--trace=out.txt", "--no-board", "--mount", "d:/tmp", "--mount=E:x",
                          "--memory", "100", "--version", "--help", "t"});
    ASSERT_EQ(r.error, "");
    const auto& o = r.options;
    EXPECT_EQ(o.keys, "1:a");
    EXPECT_EQ(o.trace_path, "out.txt");
    EXPECT_TRUE(o.no_board && o.version && o.help);
    ASSERT_EQ(o.mounts.size(), 2u);
    EXPECT_EQ(o.mounts[0].drive, 'D');
    EXPECT_EQ(o.mounts[0].path, "/tmp");
    EXPECT_EQ(o.mounts[1].drive, 'E');
    EXPECT_EQ(o.memory_kb, 100u);
    EXPECT_EQ(o.tail, Tail{"t"});
}

// --buffer: auto (the default) adapts from the default start size; a number is fixed.
TEST(HostOptions, BufferIsAdaptiveUnlessGivenInMilliseconds) {
    struct Case {
        std::vector<std::string> args;
        unsigned ms;
        bool adaptive;
    };
    const Case cases[] = {
        {{"t"}, host::kDefaultBufferMs, true},
        {{"--buffer", "auto", "t"}, host::kDefaultBufferMs, true},
        {{"--buffer=20", "t"}, 20, false},
        {{"--buffer", "30", "--buffer=auto", "t"}, host::kDefaultBufferMs, true},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.args);
        ASSERT_EQ(r.error, "") << c.args[0];
        EXPECT_EQ(r.options.audio.buffer_ms, c.ms) << c.args[0];
        EXPECT_EQ(r.options.audio.adaptive_buffer, c.adaptive) << c.args[0];
    }
}

TEST(HostOptions, ErrorsAreOneLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus", "t"}, {"--keys"}, {"--trace="}, {"--mount", "dir"}, {"--memory", "700"},
             {"--memory", "12k"}, {"--no-board=1"}, {"--buffer", "automatic"}, {"--buffer=0"},
             {"--wav", "-"}}) {
        const auto r = parse(args);
        EXPECT_NE(r.error, "") << args[0];
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

}  // namespace
