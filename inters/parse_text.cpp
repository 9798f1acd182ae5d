// Items and lines of a text in memory: a list of names separated by spaces, commas and line
// ends, with comments after a semicolon, and the lines of such a text.
#include "inters/parse.h"

#include "inters/parse_chars.h"

namespace inters {
namespace {

constexpr std::uint8_t kComment = ';';

bool is_separator(std::uint8_t c) { return c >= 0x80 || c <= 0x20 || c == ','; }

struct Reader {
    pc::RealMemory& mem;
    TextCursor& text;

    std::uint8_t peek() const { return mem.read8(text.pos); }
    void advance() {
        text.pos = text.pos.plus(1);
        --text.left;
    }
};

// Passes separators and comments; true when an item's first byte stands at the position,
// false when the text was used up.
bool skip_separators_and_comments(Reader& r) {
    while (r.text.left != 0) {
        const std::uint8_t c = r.peek();
        if (is_separator(c)) {
            r.advance();
        } else if (c == kComment) {
            while (r.text.left != 0 && !chars::is_line_end(r.peek())) r.advance();
            while (r.text.left != 0 && chars::is_line_end(r.peek())) r.advance();
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

bool PARSE_FILE(pc::RealMemory& mem, TextCursor& text, pc::FarPtr& dest, std::uint16_t dest_size) {
    Reader r{mem, text};
    skip_separators_and_comments(r);
    if (dest_size >= 2) {
        for (std::uint16_t copied = 0; text.left != 0 && copied < dest_size - 1; ++copied) {
            const std::uint8_t c = r.peek();
            if (is_separator(c) || c == kComment) break;
            mem.write8(dest, c);
            dest = dest.plus(1);
            r.advance();
        }
    }
    return skip_separators_and_comments(r);
}

bool COPY_LINE(pc::RealMemory& mem, TextCursor& text, pc::FarPtr& dest, std::uint16_t dest_size) {
    if (text.left == 0 || dest_size == 0) return false;
    Reader r{mem, text};
    std::uint16_t room = dest_size;
    auto copy_one = [&] {
        const std::uint8_t c = r.peek();
        mem.write8(dest, c);
        dest = dest.plus(1);
        r.advance();
        --room;
        return c;
    };
    for (;;) {
        const std::uint8_t c = copy_one();
        if (text.left == 0 || room == 0) return false;
        if (chars::is_line_end(c)) break;
    }
    // Two line-end bytes in a row make one line end.
    if (chars::is_line_end(r.peek())) {
        copy_one();
        if (text.left == 0 || room == 0) return false;
    }
    return true;
}

}  // namespace inters
