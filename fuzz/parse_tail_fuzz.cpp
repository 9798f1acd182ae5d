// PARSE on any command tail: the PSP's length byte, then up to 127 bytes of tail area.
//
// Checked: nothing is written outside the parser's four buffers (every other byte of the data
// segment, the PSP and their neighbours keep a guard pattern), each name is terminated within
// its 64 bytes, and the switch count is at most 31 and 0 after a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "inters/parse.h"

namespace {

namespace data = inters::data;

constexpr std::uint16_t kPsp = 0x1000;
constexpr std::uint16_t kDataSegment = 0x2000;
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint32_t kGuardSpan = 0x100;  // guarded bytes either side of each area

// Where PARSE may write: the names, the tail copy and the switch list, which lie back to back.
constexpr std::uint16_t kWritableEnd = data::SWITCH_LIST + 1 + data::kMaxSwitches;

bool terminated_within(const inters::DataSegment& d, std::uint16_t at, std::uint16_t size) {
    for (std::uint16_t i = 0; i < size; ++i)
        if (d.u8(static_cast<std::uint16_t>(at + i)) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || size > 128) return 0;
    // One memory for every run: each run sets every byte the parser can reach.
    static pc::RealMemory mem;
    std::uint8_t* raw = mem.data();
    const std::uint32_t psp = pc::FarPtr{kPsp, 0}.linear();
    const std::uint32_t seg = pc::FarPtr{kDataSegment, 0}.linear();
    std::fill(raw + psp - kGuardSpan, raw + psp + 0x100 + kGuardSpan, kGuard);
    std::fill(raw + seg - kGuardSpan, raw + seg + data::kSegmentSize + kGuardSpan, kGuard);
    // Length byte at 0x80, the tail from 0x81 to the end of the PSP.
    std::copy(bytes, bytes + size, raw + psp + 0x80);

    const inters::DataSegment d{mem, kDataSegment};
    const bool ok = inters::PARSE(d, kPsp);

    for (std::uint32_t a = psp - kGuardSpan; a < psp + 0x100 + kGuardSpan; ++a) {
        const bool tail = a >= psp + 0x80 && a < psp + 0x80 + size;
        const std::uint8_t expected = tail ? bytes[a - psp - 0x80] : kGuard;
        FUZZ_CHECK(raw[a] == expected, "the PSP is only read");
    }
    for (std::uint32_t a = seg - kGuardSpan; a < seg + data::kSegmentSize + kGuardSpan; ++a) {
        if (a >= seg && a < seg + kWritableEnd) continue;
        FUZZ_CHECK(raw[a] == kGuard, "a write outside the parser's buffers");
    }
    FUZZ_CHECK(terminated_within(d, data::TAIL_COPY, data::kTailCopySize), "tail copy terminated");
    const std::uint8_t switches = d.u8(data::SWITCH_LIST);
    FUZZ_CHECK(switches <= data::kMaxSwitches, "at most 31 switches");
    if (ok) {
        FUZZ_CHECK(terminated_within(d, data::FILE_NAME1, data::kFileNameSize), "first name terminated");
        FUZZ_CHECK(terminated_within(d, data::FILE_NAME2, data::kFileNameSize), "second name terminated");
    } else {
        FUZZ_CHECK(switches == 0, "no switches after a failure");
    }
    return 0;
}
