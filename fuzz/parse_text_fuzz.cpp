// The list and line readers (PARSE_FILE, COPY_LINE) on any text, and PARSE_ENV on any variable
// name and environment block, each with any buffer size up to 255.
//
// Input: a mode byte, a size byte, then the text (for PARSE_ENV: the name, a NUL, the block).
// Checked: nothing is written outside the destination buffer (guard bytes around it keep their
// pattern), the text is only read, each call moves the cursor by what it used, a list item is
// at most size - 1 bytes and a line at most size bytes, and an environment prefix ends within
// its buffer with ENV_POINTER at its NUL.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "inters/parse.h"
#include "pc/program_segment_layout.h"

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint16_t kGuardSpan = 0x100;
constexpr std::size_t kMaxText = 0x8000;

// One memory for every run: each run sets every byte the routines can reach.
pc::RealMemory& memory() {
    static pc::RealMemory mem;
    return mem;
}

void fill(pc::RealMemory& mem, pc::FarPtr at, std::size_t n, std::uint8_t v) {
    std::fill_n(mem.data() + at.linear(), n, v);
}

void check_guards(const pc::RealMemory& mem, pc::FarPtr dest, std::uint16_t size) {
    const std::uint8_t* raw = mem.data() + dest.linear();
    for (std::uint16_t i = 1; i <= kGuardSpan; ++i) FUZZ_CHECK(raw[-i] == kGuard, "write before the buffer");
    for (std::uint16_t i = 0; i < kGuardSpan; ++i) FUZZ_CHECK(raw[size + i] == kGuard, "write past the buffer");
}

void text_routines(bool lines, std::uint16_t size, std::span<const std::uint8_t> text) {
    constexpr pc::FarPtr kText{0x3000, 0};
    constexpr pc::FarPtr kDest{0x5000, kGuardSpan};
    pc::RealMemory& mem = memory();
    fill(mem, kText, kMaxText, 0);
    std::copy(text.begin(), text.end(), mem.data() + kText.linear());
    fill(mem, pc::FarPtr{kDest.seg, 0}, kGuardSpan * 2u + size, kGuard);

    inters::TextCursor cursor{kText, static_cast<std::uint16_t>(text.size())};
    for (std::size_t call = 0; call <= text.size() + 1; ++call) {
        const inters::TextCursor before = cursor;
        pc::FarPtr dest = kDest;
        const bool more = lines ? inters::COPY_LINE(mem, cursor, dest, size)
                                : inters::PARSE_FILE(mem, cursor, dest, size);
        check_guards(mem, kDest, size);
        FUZZ_CHECK(dest.seg == kDest.seg && dest.off >= kDest.off, "destination moves forward");
        const std::uint16_t copied = static_cast<std::uint16_t>(dest.off - kDest.off);
        FUZZ_CHECK(copied <= (lines ? size : std::max(size, std::uint16_t{1}) - 1), "copy bounded by the size");
        FUZZ_CHECK(cursor.left <= before.left, "the count left only falls");
        const auto used = static_cast<std::uint16_t>(before.left - cursor.left);
        FUZZ_CHECK(cursor.pos == before.pos.plus(used), "the position moves by what was used");
        FUZZ_CHECK(copied <= used, "nothing copied that was not read");
        if (lines) {
            FUZZ_CHECK(more || cursor.left == 0 || copied == size, "a line fails only when text or room ran out");
        } else {
            FUZZ_CHECK(more == (cursor.left != 0), "another item follows exactly when text is left");
        }
        if (used == 0) break;  // a destination too small to take an item: the caller stops
    }
    FUZZ_CHECK(std::equal(text.begin(), text.end(), mem.data() + kText.linear()), "the text is only read");
}

void environment(std::uint16_t size, std::span<const std::uint8_t> input) {
    namespace data = inters::data;
    constexpr std::uint16_t kPsp = 0x1000;
    constexpr std::uint16_t kDataSegment = 0x2000;
    constexpr std::uint16_t kEnvironment = 0x4000;
    constexpr std::uint16_t kBuffer = data::kProgramArea;
    pc::RealMemory& mem = memory();
    fill(mem, pc::FarPtr{kEnvironment, 0}, kMaxText + 0x100, 0);
    const inters::DataSegment d{mem, kDataSegment};
    mem.write16(pc::FarPtr{kPsp, pc::layout::kPspEnvironment}, kEnvironment);
    fill(mem, pc::FarPtr{kDataSegment, 0}.plus(0), data::kSegmentSize, kGuard);
    fill(mem, pc::FarPtr{kDataSegment - kGuardSpan / 16, 0}, kGuardSpan, kGuard);
    fill(mem, pc::FarPtr{kDataSegment, data::kSegmentSize}, kGuardSpan, kGuard);

    // The name in the buffer, cut to fit with its NUL; the rest is the environment block.
    const auto nul = std::find(input.begin(), input.end(), std::uint8_t{0});
    const std::size_t name_length = std::min<std::size_t>(nul - input.begin(), size == 0 ? 0 : size - 1u);
    for (std::size_t i = 0; i < name_length; ++i) d.set_u8(static_cast<std::uint16_t>(kBuffer + i), input[i]);
    if (size > 0) d.set_u8(static_cast<std::uint16_t>(kBuffer + name_length), 0);
    const auto block = nul == input.end() ? input.subspan(input.size()) : input.subspan(nul - input.begin() + 1);
    std::copy(block.begin(), block.end(), mem.data() + pc::FarPtr{kEnvironment, 0}.linear());

    const bool fits = inters::PARSE_ENV(d, kBuffer, size, kPsp);

    const std::uint8_t* seg = mem.data() + pc::FarPtr{kDataSegment, 0}.linear();
    for (int a = -kGuardSpan; a < data::kSegmentSize + kGuardSpan; ++a) {
        if (a >= kBuffer && a < kBuffer + size) continue;
        if (a == data::ENV_POINTER || a == data::ENV_POINTER + 1) continue;
        FUZZ_CHECK(seg[a] == kGuard, "a write outside the environment buffer");
    }
    const std::uint16_t end = d.u16(data::ENV_POINTER);
    if (size == 0) {
        FUZZ_CHECK(!fits && end == kBuffer, "an empty buffer takes nothing");
        return;
    }
    FUZZ_CHECK(end >= kBuffer && end < kBuffer + size, "ENV_POINTER within the buffer");
    FUZZ_CHECK(d.u8(end) == 0, "ENV_POINTER at the prefix's NUL");
    if (!fits) FUZZ_CHECK(end == kBuffer, "a prefix that does not fit is empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2 || size > kMaxText) return 0;
    const std::span<const std::uint8_t> rest{bytes + 2, size - 2};
    switch (bytes[0] % 3) {
    case 0: text_routines(false, bytes[1], rest); break;
    case 1: text_routines(true, bytes[1], rest); break;
    default: environment(bytes[1], rest); break;
    }
    return 0;
}
