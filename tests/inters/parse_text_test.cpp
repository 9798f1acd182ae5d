/*
 * Checks two routines that take text apart through a moving cursor: PARSE_FILE copies one item at
 * a time, and COPY_LINE one line with its line end. Both advance the cursor and the destination,
 * so repeated calls go on where the last one stopped and pack their output without gaps. Neither
 * writes a terminator, so the caller has to work out the length from how far the destination
 * moved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inters/parse.h"

namespace {

constexpr pc::FarPtr kText{0x2000, 0};
constexpr pc::FarPtr kDest{0x3000, 0};

// Holds the text at kText and a destination filled with # marks, so a byte written past the copied
// part shows up.
struct Text {
    pc::RealMemory mem;
    inters::TextCursor cursor;
    pc::FarPtr dest = kDest;

    explicit Text(const std::string& s) : cursor{kText, static_cast<std::uint16_t>(s.size())} {
        for (std::size_t i = 0; i < s.size(); ++i)
            mem.write8(kText.plus(static_cast<std::uint16_t>(i)), static_cast<std::uint8_t>(s[i]));
        for (std::uint16_t i = 0; i < 64; ++i) mem.write8(kDest.plus(i), '#');
    }
    // What the last call copied (destination bytes from `from` to the moved position).
    std::string copied(pc::FarPtr from) const {
        std::string s;
        // Only the offsets are compared, which holds as long as the destination stays within one
        // segment.
        for (pc::FarPtr p = from; p.off < dest.off; p = p.plus(1)) s.push_back(static_cast<char>(mem.read8(p)));
        return s;
    }
    std::uint16_t position() const { return cursor.pos.off; }
};

struct Step {
    std::string item;
    bool more;
};

// Runs PARSE_FILE once per step on the same cursor, so each step depends on the ones before it.
void expect_items(const std::string& text, std::uint16_t size, const std::vector<Step>& steps) {
    Text t(text);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.item);
        const pc::FarPtr before = t.dest;
        EXPECT_EQ(inters::PARSE_FILE(t.mem, t.cursor, t.dest, size), step.more);
        EXPECT_EQ(t.copied(before), step.item);
    }
    EXPECT_EQ(t.mem.read8(t.dest), '#') << "no terminator is written";
}

TEST(ParseFile, ItemsCommentsAndLineEnds) {
    const std::string text = "ONE, TWO ;comment\r\nTHREE";
    ASSERT_EQ(text.size(), 24u);
    // The last item already returns false because no further item follows, so a caller has to use
    // the item before it looks at the result. One more call gives an empty item.
    expect_items(text, 13, {{"ONE", true}, {"TWO", true}, {"THREE", false}, {"", false}});
}

TEST(ParseFile, ItemsAreCutToTheDestinationSize) {
    // One byte of the size is held back, so 4 gives three characters. The rest of the item is not
    // dropped but comes with the next call.
    expect_items("ABCDEF", 4, {{"ABC", true}, {"DEF", false}});
}

TEST(ParseFile, SeparatorsIncludeControlAndHighBytes) {
    // The literal is split because a hex escape would otherwise take in the B or C after it as
    // another digit.
    expect_items("\t A\x01" "B\xA0" "C;x\n;y\r\n\r\nD;tail", 8,
                 {{"A", true}, {"B", true}, {"C", true}, {"D", false}});
    expect_items("  ;only a comment\r\n ,", 8, {{"", false}});
}

TEST(ParseFile, TinyDestinationsCopyNothingAndStay) {
    // With no room for even one character the call returns true and moves nothing, so a loop that
    // runs until false needs a size of at least 2.
    for (std::uint16_t size : {std::uint16_t{0}, std::uint16_t{1}}) {
        Text t("AB CD");
        EXPECT_TRUE(inters::PARSE_FILE(t.mem, t.cursor, t.dest, size));
        EXPECT_EQ(t.position(), 0);
        EXPECT_EQ(t.dest, kDest);
    }
}

TEST(CopyLine, OneLineWithItsLineEnd) {
    Text t("AB\r\nCD");
    EXPECT_TRUE(inters::COPY_LINE(t.mem, t.cursor, t.dest, 32));
    EXPECT_EQ(t.copied(kDest), "AB\r\n");
    EXPECT_EQ(t.position(), 4);
    EXPECT_EQ(t.mem.read8(t.dest), '#');
}

TEST(CopyLine, RunningOutOfTextOrRoomFails) {
    struct Case {
        std::string text;
        std::uint16_t size;
        bool ok;
        std::string copied;
    };
    // True means that both text and room are left after the line, so a line copied in full can
    // still return false. Unlike in PARSE_FILE the whole size is used: 3 copies ABC.
    for (const Case& c : std::vector<Case>{
             {"AB\r\n", 32, false, "AB\r\n"},     // the text ends with the line
             {"AB\n\nCD", 32, true, "AB\n\n"},    // two line feeds are one line end
             {"AB\n\r\nCD", 32, true, "AB\n\r"},  // a third starts the next line
             {"ABCD\r\nE", 3, false, "ABC"},      // no room for the line
             {"AB\r\nE", 3, false, "AB\r"},       // the room ends on the line end
             {"AB\r\nE", 4, false, "AB\r\n"},     // ... or on its second byte
             {"ABC", 32, false, "ABC"},           // no line end at all
             {"", 32, false, ""},
             {"AB\r\n", 0, false, ""},
         }) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.size));
        Text t(c.text);
        EXPECT_EQ(inters::COPY_LINE(t.mem, t.cursor, t.dest, c.size), c.ok);
        EXPECT_EQ(t.copied(kDest), c.copied);
    }
}

}  // namespace
