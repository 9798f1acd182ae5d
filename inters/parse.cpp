// The command tail: switches and up to two file names, with their syntax checked, so that the
// first name is ready for the file routines.
#include "inters/parse.h"

#include "inters/parse_chars.h"
#include "pc/program_segment_layout.h"

namespace inters {
namespace {

using chars::is_letter;
using chars::is_name_char;
using chars::upper;

constexpr std::uint16_t kMaxNameLength = data::kFileNameSize - 1;

bool is_space_or_end(std::uint8_t c) { return c == ' ' || c == 0; }

// Reading through TAIL_COPY; past its end everything reads as the end of the tail.
struct Tail {
    const DataSegment& d;
    std::uint16_t pos = 0;

    std::uint8_t at(std::uint16_t i) const {
        return i < data::kTailCopySize ? d.u8(static_cast<std::uint16_t>(data::TAIL_COPY + i)) : 0;
    }
    std::uint8_t cur() const { return at(pos); }
    std::uint8_t after() const { return cur() == 0 ? 0 : at(static_cast<std::uint16_t>(pos + 1)); }
    void skip_spaces() {
        while (cur() == ' ') ++pos;
    }
};

// A file name buffer that refuses a 64th character.
struct Name {
    const DataSegment& d;
    std::uint16_t base;
    std::uint16_t length = 0;

    bool put(std::uint8_t c) {
        if (length >= kMaxNameLength) return false;
        d.set_u8(static_cast<std::uint16_t>(base + length), c);
        ++length;
        return true;
    }
    std::uint8_t at(std::uint16_t i) const { return d.u8(static_cast<std::uint16_t>(base + i)); }
    void terminate() const { d.set_u8(static_cast<std::uint16_t>(base + length), 0); }
};

struct Switches {
    const DataSegment& d;
    std::uint8_t count = 0;

    bool add(std::uint8_t letter) {
        if (count >= data::kMaxSwitches) return false;
        d.set_u8(static_cast<std::uint16_t>(data::SWITCH_LIST + 1 + count), letter);
        ++count;
        return true;
    }
};

// Each switch is a slash and one letter, set off by a space or the end of the tail.
bool collect_switches(Tail& t, Switches& s) {
    while (t.cur() == '/') {
        const std::uint8_t letter = t.after();
        if (!is_letter(letter) || !s.add(upper(letter))) return false;
        t.pos = static_cast<std::uint16_t>(t.pos + 2);
        if (!is_space_or_end(t.cur())) return false;
        t.skip_spaces();
    }
    return true;
}

enum class Rules { kFirstName, kSecondName };

// One name: [switches] [drive:] [\] piece {\ piece} [.ext]. Under the second-name rules the
// name may lack its file part; `no_file_part` then tells so.
bool parse_name(Tail& t, Switches& s, Name& name, Rules rules, bool& no_file_part) {
    no_file_part = false;
    t.skip_spaces();
    if (!collect_switches(t, s)) return false;
    if (t.after() == ':') {
        const std::uint8_t drive = upper(t.cur());
        if (drive < 'A' || drive > 'E') return false;
        if (!name.put(drive) || !name.put(':')) return false;
        t.pos = static_cast<std::uint16_t>(t.pos + 2);
    }
    if (t.cur() == '\\') {
        if (!name.put('\\')) return false;
        ++t.pos;
    }
    for (;;) {
        std::uint16_t piece = 0;
        while (is_name_char(t.cur())) {
            if (!name.put(upper(t.cur()))) return false;
            ++t.pos;
            ++piece;
        }
        const std::uint8_t stop = t.cur();
        if (piece == 0) {
            if (rules == Rules::kFirstName || !is_space_or_end(stop)) return false;
            no_file_part = true;
            return true;
        }
        if (stop == '\\') {
            if (!name.put('\\')) return false;
            ++t.pos;
            continue;
        }
        if (stop == '.') {
            if (!name.put('.')) return false;
            ++t.pos;
            std::uint16_t extension = 0;
            while (is_name_char(t.cur())) {
                if (!name.put(upper(t.cur()))) return false;
                ++t.pos;
                ++extension;
            }
            return extension <= 3 && is_space_or_end(t.cur());
        }
        return is_space_or_end(stop);
    }
}

// Appends the first name's file part (after its last backslash or colon, up to and including
// its first full stop) to a second name that names only a drive or directory.
bool append_base_name(const Name& first, Name& second) {
    std::uint16_t start = 0;
    for (std::uint16_t i = 0; i < first.length; ++i)
        if (first.at(i) == '\\' || first.at(i) == ':') start = static_cast<std::uint16_t>(i + 1);
    for (std::uint16_t i = start; i < first.length; ++i) {
        const std::uint8_t c = first.at(i);
        if (!second.put(c)) return false;
        if (c == '.') break;
    }
    return true;
}

}  // namespace

bool PARSE(const DataSegment& d, std::uint16_t psp_segment) {
    pc::RealMemory& mem = d.mem;
    // The length byte cannot be trusted further than the copy's room.
    std::uint16_t length = mem.read8(pc::FarPtr{psp_segment, pc::layout::kPspTailLength});
    if (length > data::kTailCopySize - 1) length = data::kTailCopySize - 1;
    for (std::uint16_t i = 0; i < length; ++i)
        d.set_u8(static_cast<std::uint16_t>(data::TAIL_COPY + i),
                 mem.read8(pc::FarPtr{psp_segment, static_cast<std::uint16_t>(pc::layout::kPspTail + i)}));
    d.set_u8(static_cast<std::uint16_t>(data::TAIL_COPY + length), 0);
    d.set_u8(data::SWITCH_LIST, 0);

    Tail tail{d};
    Switches switches{d};
    Name first{d, data::FILE_NAME1};
    Name second{d, data::FILE_NAME2};
    bool no_file_part = false;
    if (!parse_name(tail, switches, first, Rules::kFirstName, no_file_part)) return false;
    first.terminate();
    if (!parse_name(tail, switches, second, Rules::kSecondName, no_file_part)) return false;
    if (no_file_part && second.length > 0 && !append_base_name(first, second)) return false;
    second.terminate();
    tail.skip_spaces();
    if (!collect_switches(tail, switches)) return false;
    d.set_u8(data::SWITCH_LIST, switches.count);
    return true;
}

}  // namespace inters
