/*
 * Checks PARSE_ENV, which replaces a variable's name in a buffer with that variable's value, made
 * ready as a directory prefix. The tests build a DOS environment block in real-mode memory and
 * link it to the PSP, the way the routine finds it. set_environment() has to come before lookup(),
 * which stores the name, runs the routine and reads back the prefix and its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inters/parse.h"
#include "dos/program_segment.h"
#include "pc/program_segment_layout.h"

namespace {

namespace data = inters::data;
namespace layout = pc::layout;

class ParseEnv : public ::testing::Test {
protected:
    pc::RealMemory mem;
    inters::DataSegment d{mem, layout::kDataSegment};
    static constexpr std::uint16_t kBuffer = data::kProgramArea;

    void set_environment(const std::vector<std::string>& vars) {
        const dos::EnvironmentBlock env = dos::build_environment(vars, "C:\\TESTFM.EXE");
        const std::uint32_t base = pc::FarPtr{layout::kEnvironmentSegment, 0}.linear();
        for (std::size_t i = 0; i < env.bytes.size(); ++i)
            mem.write_linear(base + static_cast<std::uint32_t>(i), env.bytes[i]);
        // PARSE_ENV is given only the PSP segment, so this word is its way to the environment
        // block.
        mem.write16(pc::FarPtr{layout::kPspSegment, layout::kPspEnvironment}, layout::kEnvironmentSegment);
    }
    // The prefix for `name`, and ENV_POINTER as an index into the buffer.
    std::pair<std::string, int> lookup(const std::string& name, std::uint16_t size = 64, bool* fits = nullptr) {
        // The buffer serves as both input and output, so the name has to be stored again for each
        // lookup.
        d.put_string(kBuffer, name);
        const bool ok = inters::PARSE_ENV(d, kBuffer, size, layout::kPspSegment);
        if (fits) *fits = ok;
        return {d.string(kBuffer), d.u16(data::ENV_POINTER) - kBuffer};
    }
};

TEST_F(ParseEnv, ValuesBecomeDirectoryPrefixes) {
    set_environment({"TEMP=C:\\TMP", "TMPDIR=D:\\", "PATHX=1", "EMPTY="});
    struct Case {
        std::string name, prefix;
    };
    // A backslash is added only where the value lacks one. TEM and PATH show that a name must
    // match up to the equals sign, and an empty value stays empty instead of becoming a lone
    // backslash, which would mean the root.
    for (const Case& c : std::vector<Case>{{"temp", "C:\\TMP\\"},
                                           {"TMPDIR", "D:\\"},
                                           {"TEM", ""},
                                           {"PATH", ""},
                                           {"EMPTY", ""},
                                           {"NOSUCH", ""}}) {
        SCOPED_TRACE(c.name);
        const auto [prefix, end] = lookup(c.name);
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(end, static_cast<int>(c.prefix.size())) << "ENV_POINTER at the closing NUL";
    }
}

TEST_F(ParseEnv, EntryCharactersAreTakenAsTheyStand) {
    // The name asked for is turned to upper case but the entries are not, so the first two are
    // passed over and the third matches.
    set_environment({"temp=lower", "Temp=mixed", "TEMP=C:\\UPPER"});
    EXPECT_EQ(lookup("temp").first, "C:\\UPPER\\");
}

TEST_F(ParseEnv, NeverWritesPastTheBuffer) {
    set_environment({"TEMP=C:\\TMP"});  // needs 8 bytes: C:\TMP, a backslash and the NUL
    mem.write8(d.at(kBuffer + 8), 0x5A);
    bool fits = false;
    EXPECT_EQ(lookup("TEMP", 8, &fits).first, "C:\\TMP\\");
    EXPECT_TRUE(fits);
    EXPECT_EQ(d.u8(kBuffer + 8), 0x5A);

    // Size 7 would hold C:\TMP and the NUL but not the added backslash. Sizes below 5 are left out
    // because lookup() itself would store the name over the guard byte.
    for (std::uint16_t size : {std::uint16_t{7}, std::uint16_t{6}, std::uint16_t{5}}) {  // the name itself takes 5
        SCOPED_TRACE(size);
        mem.write8(d.at(static_cast<std::uint16_t>(kBuffer + size)), 0x5A);
        const auto [prefix, end] = lookup("TEMP", size, &fits);
        EXPECT_FALSE(fits);
        EXPECT_EQ(prefix, "") << "a cut prefix would name another directory";
        EXPECT_EQ(end, 0);
        EXPECT_EQ(d.u8(static_cast<std::uint16_t>(kBuffer + size)), 0x5A);
    }
    d.set_u8(kBuffer, 'T');
    // With size 0 not even an empty string may be written, so the first byte keeps its value.
    EXPECT_FALSE(inters::PARSE_ENV(d, kBuffer, 0, layout::kPspSegment));
    EXPECT_EQ(d.u8(kBuffer), 'T');
}

}  // namespace
