#include <gtest/gtest.h>

#include "dos_test_machine.h"

namespace {

namespace layout = pc::layout;
using dos_test::DosMachine;

std::string tail_at(const pc::RealMemory& mem, std::uint16_t psp) {
    const std::uint8_t n = mem.read8({psp, 0x80});
    std::string s;
    for (std::uint16_t i = 0; i < n; ++i) s.push_back(static_cast<char>(mem.read8({psp, static_cast<std::uint16_t>(0x81 + i)})));
    EXPECT_EQ(mem.read8({psp, static_cast<std::uint16_t>(0x81 + n)}), 0x0D);
    return s;
}

TEST(CommandTail, ArgumentsArePassedAsDosDoes) {
    struct Case {
        std::vector<std::string> args;
        std::string tail;
    };
    for (const Case& c : std::vector<Case>{{{}, ""}, {{"tune.blk"}, " tune.blk"}, {{"/q", "a.blk", "b"}, " /q a.blk b"}}) {
        DosMachine m(640, c.args);
        EXPECT_EQ(tail_at(m.mem, m.program.psp), c.tail);
        EXPECT_FALSE(m.program.tail_truncated);
    }
}

TEST(CommandTail, ALongTailIsCutSoItsCarriageReturnStaysInThePrefix) {
    DosMachine m(640, {std::string(100, 'a'), std::string(100, 'b')});
    const std::string tail = tail_at(m.mem, m.program.psp);
    EXPECT_EQ(tail.size(), 126u);
    EXPECT_EQ(tail, " " + std::string(100, 'a') + " " + std::string(24, 'b'));
    EXPECT_TRUE(m.program.tail_truncated);
}

TEST(ProgramSegment, PrefixEnvironmentAndDataSegment) {
    DosMachine m(640, {"x"}, {"TEMP=C:\\TMP", "novalue", "=x", "PATH=C:\\"});
    const std::uint16_t psp = m.program.psp;
    EXPECT_EQ(psp, layout::kPspSegment);
    EXPECT_EQ(m.program.data, layout::kDataSegment);
    EXPECT_EQ(m.mem.read16({psp, 0}), 0x20CD);
    EXPECT_EQ(m.mem.read16({psp, 0x02}), layout::kConventionalTop);
    EXPECT_EQ(m.mem.read16({psp, 0x2C}), m.program.environment);
    EXPECT_EQ(m.dos.dta(), (pc::FarPtr{psp, 0x80}));

    const std::string env = m.bytes_at(pc::FarPtr{m.program.environment, 0}.linear(), 45);
    EXPECT_EQ(env, std::string("TEMP=C:\\TMP\0PATH=C:\\\0\0\x01\0C:\\TESTFM.EXE\0", 38) + std::string(7, '\0'));
    EXPECT_EQ(m.program.variables_skipped, 2u) << "entries without a name or an equals sign";
}

TEST(ProgramSegment, EnvironmentKeepsToItsLimit) {
    const std::vector<std::string> vars = {"A=" + std::string(20, 'a'), "B=" + std::string(5000, 'b'), "C=c"};
    const dos::EnvironmentBlock env = dos::build_environment(vars, "C:\\P.EXE", 64);
    EXPECT_LE(env.bytes.size(), 64u);
    EXPECT_EQ(env.skipped, 1u);
    EXPECT_EQ(std::string(env.bytes.begin(), env.bytes.end()),
              "A=" + std::string(20, 'a') + std::string("\0C=c\0\0\x01\0C:\\P.EXE\0", 17));

    std::vector<std::string> many(2000, "VARIABLE=" + std::string(30, 'v'));
    EXPECT_LE(dos::build_environment(many, "C:\\TESTFM.EXE").bytes.size(), 0x8000u);
}

}  // namespace
