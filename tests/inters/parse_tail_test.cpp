/*
 * Checks PARSE, which splits a program's command tail into two file names and a list of switch
 * letters in the data segment. Each test writes a tail into the PSP, runs the parser and reads
 * FILE_NAME1, FILE_NAME2, SWITCH_LIST and TAIL_COPY back. A table covers the grammar, and the
 * other tests cover the limits of each field and what a second parse leaves behind. A failed parse
 * still leaves the raw tail in TAIL_COPY but sets the switch count to 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inters/parse.h"
#include "dos/program_segment.h"
#include "pc/program_segment_layout.h"

namespace {

using inters::DataSegment;
namespace data = inters::data;

// One row of the table. The names and switches are compared only when ok is true.
struct TailCase {
    std::string tail;  // as typed after the program's name
    bool ok;
    std::string name1;
    std::string name2;
    std::string switches;
};

class ParseTail : public ::testing::Test {
protected:
    pc::RealMemory mem;
    DataSegment d{mem, pc::layout::kDataSegment};
    static constexpr std::uint16_t kPsp = pc::layout::kPspSegment;

    bool parse(const std::string& typed) {
        // The tail in the PSP starts with the blank that followed the program's name, so one is
        // put in front here.
        dos::write_command_tail(mem, kPsp, " " + typed);
        return inters::PARSE(d, kPsp);
    }
    // SWITCH_LIST is a count byte followed by that many letters, with no terminator.
    std::string switches() const {
        std::string s;
        for (int i = 0; i < d.u8(data::SWITCH_LIST); ++i) s.push_back(static_cast<char>(d.u8(static_cast<std::uint16_t>(data::SWITCH_LIST + 1 + i))));
        return s;
    }
};

TEST_F(ParseTail, CommandTailTable) {
    const std::vector<TailCase> cases = {
        {"", false, "", "", ""},
        {"tune.blk", true, "TUNE.BLK", "", ""},
        {"/q tune.blk", true, "TUNE.BLK", "", "Q"},
        {"a:\\music\\tune.blk c:\\out\\", true, "A:\\MUSIC\\TUNE.BLK", "C:\\OUT\\TUNE.", ""},
        {"tune c:", true, "TUNE", "C:TUNE", ""},
        {"tune \\", true, "TUNE", "\\TUNE", ""},
        {"tune c:x\\", true, "TUNE", "C:X\\TUNE", ""},
        {"e:tune", true, "E:TUNE", "", ""},
        {"f:tune.blk", false, "", "", ""},
        {"tune.", true, "TUNE.", "", ""},
        {"tune.blks", false, "", "", ""},
        {"dir\\", false, "", "", ""},
        {"tune.blk/x", false, "", "", ""},
        {"/xy tune", false, "", "", ""},
        {"tune.blk out.blk third", true, "TUNE.BLK", "OUT.BLK", ""},
        {"tune /a out /b third /c", true, "TUNE", "OUT", "AB"},
        {"tune.blk /a /b", true, "TUNE.BLK", "", "AB"},
        {"my-tune!.b_k", true, "MY-TUNE!.B_K", "", ""},
        {"a*.blk", false, "", "", ""},
        {"my.dir\\tune", false, "", "", ""},
        {"..\\tune", false, "", "", ""},
        {"tune.blk .", false, "", "", ""},
        {"/a", false, "", "", ""},
        // Beyond the table: separators, drives and the grammar's corners.
        {"tune\tout", false, "", "", ""},
        {"tune,out", false, "", "", ""},
        {"   tune.blk", true, "TUNE.BLK", "", ""},
        {"1:tune", false, "", "", ""},
        {"tune c:x:y", false, "", "", ""},
        {"dir\\\\tune", false, "", "", ""},
        {"\\dir\\sub\\Tune.Blk", true, "\\DIR\\SUB\\TUNE.BLK", "", ""},
        {"longer-than-eight.b", true, "LONGER-THAN-EIGHT.B", "", ""},
        {"tune /1", false, "", "", ""},
        {"tune /", false, "", "", ""},
        {"c:", false, "", "", ""},
        {"\\", false, "", "", ""},
        {"\x9Ctune", true, "\x9CTUNE", "", ""},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE("tail: [" + c.tail + "]");
        // Starting from zeroed memory keeps one row's names and switches from passing for the next
        // row's.
        mem.clear();
        const bool ok = parse(c.tail);
        ASSERT_EQ(ok, c.ok);
        // The copy keeps the tail as typed, in its own case, and is there even when the parse
        // fails.
        EXPECT_EQ(d.string(data::TAIL_COPY), " " + c.tail);
        if (!ok) {
            EXPECT_EQ(d.u8(data::SWITCH_LIST), 0);
            continue;
        }
        EXPECT_EQ(d.string(data::FILE_NAME1, 64), c.name1);
        EXPECT_EQ(d.string(data::FILE_NAME2, 64), c.name2);
        EXPECT_EQ(switches(), c.switches);
    }
}

TEST_F(ParseTail, SecondNameIsClearedBetweenParses) {
    ASSERT_TRUE(parse("one.blk two.blk"));
    // Memory is not cleared here, so TWO.BLK would still be in place if the parser left the field
    // alone when no second name is given.
    ASSERT_TRUE(parse("one.blk"));
    EXPECT_EQ(d.string(data::FILE_NAME2), "");
}

TEST_F(ParseTail, NamesOfSixtyThreeCharactersPassAndLongerOnesFail) {
    const std::string dir(50, 'd');
    const std::string at_limit = dir + "\\" + std::string(8, 'n') + ".ext";  // 63 characters
    ASSERT_EQ(at_limit.size(), 63u);
    ASSERT_TRUE(parse(at_limit));
    EXPECT_EQ(d.string(data::FILE_NAME1).size(), 63u);
    // A field has 64 bytes, so 63 characters leave just the last one for the NUL.
    EXPECT_EQ(d.u8(data::FILE_NAME1 + 63), 0);

    // This is 50 + 2 + 8 + 4 = 64 characters, one too many.
    EXPECT_FALSE(parse(at_limit.substr(0, 50) + "\\n" + std::string(8, 'n') + ".ext"));
    // The base name appended to a second name counts too.
    EXPECT_FALSE(parse(std::string(40, 't') + ".b c:\\" + std::string(25, 'o') + "\\"));
    // Nothing is written past FILE_NAME2 into the tail copy.
    EXPECT_EQ(d.string(data::TAIL_COPY).substr(0, 43), " " + std::string(40, 't') + ".b");
}

TEST_F(ParseTail, ThirtyOneSwitchesPassAndAThirtySecondFails) {
    std::string tail = "tune";
    for (int i = 0; i < 31; ++i) tail += std::string(" /") + static_cast<char>('a' + i % 26);
    ASSERT_LE(tail.size(), 126u);
    ASSERT_TRUE(parse(tail));
    EXPECT_EQ(d.u8(data::SWITCH_LIST), 31);
    // Letter 31 comes from i = 30, and 30 % 26 = 4 gives e. Repeated letters are stored again, not
    // merged.
    EXPECT_EQ(d.u8(data::SWITCH_LIST + 31), 'E');
    EXPECT_EQ(d.u8(data::ENV_POINTER), 0) << "the byte after SWITCH_LIST is untouched";

    EXPECT_FALSE(parse(tail + " /z"));
    EXPECT_EQ(d.u8(data::SWITCH_LIST), 0);
}

TEST_F(ParseTail, ALengthByteBeyondTheCopyIsCutToItsRoom) {
    mem.write8(pc::FarPtr{kPsp, 0x80}, 0xFF);
    for (std::uint16_t i = 0; i < 0x7F; ++i) mem.write8(pc::FarPtr{kPsp, static_cast<std::uint16_t>(0x81 + i)}, 'x');
    // A nonzero count beforehand shows that the failed parse really writes the 0.
    d.set_u8(data::SWITCH_LIST, 0xAA);
    EXPECT_FALSE(inters::PARSE(d, kPsp));  // 127 letters: a name too long
    EXPECT_EQ(d.string(data::TAIL_COPY).size(), 127u);
    EXPECT_EQ(d.u8(data::TAIL_COPY + 127), 0);
    EXPECT_EQ(d.u8(data::SWITCH_LIST), 0);
}

}  // namespace
