// The program's one data segment in real-mode memory, shared by the tester and the support
// library: where each of the library's variables and buffers lies, and typed access to them.
// Far addresses are stored as DOS stores them: the offset word, then the segment word.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/real_memory.h"

namespace inters {

namespace data {
// Command tail and environment parsing.
inline constexpr std::uint16_t FILE_NAME1 = 0x000;   // 64 bytes
inline constexpr std::uint16_t FILE_NAME2 = 0x040;   // 64 bytes
inline constexpr std::uint16_t TAIL_COPY = 0x080;    // 128 bytes
inline constexpr std::uint16_t SWITCH_LIST = 0x100;  // count byte, then up to 31 letters
inline constexpr std::uint16_t ENV_POINTER = 0x120;  // u16
inline constexpr std::uint16_t kFileNameSize = 64;
inline constexpr std::uint16_t kTailCopySize = 128;
inline constexpr std::uint16_t kMaxSwitches = 31;
// File transfer.
inline constexpr std::uint16_t FILE_HANDLE = 0x122;  // u16
inline constexpr std::uint16_t BLOCK_TOTAL = 0x124;  // u32
inline constexpr std::uint16_t BLOCK_LEFT = 0x128;   // u32
inline constexpr std::uint16_t BLOCK_ADDR = 0x12C;   // far address
inline constexpr std::uint16_t DTA_ADDR = 0x130;     // far address
// The handle the block routines opened, and the state of their file (byte, block_state).
inline constexpr std::uint16_t BLOCK_HANDLE = 0x134;  // u16
inline constexpr std::uint16_t BLOCK_STATE = 0x136;
// The timer ticker's variables.
inline constexpr std::uint16_t kTickerArea = 0x140;
inline constexpr std::uint16_t kTickerAreaSize = 0x40;
// The tester's own variables and messages.
inline constexpr std::uint16_t kProgramArea = 0x180;
inline constexpr std::uint16_t kProgramAreaSize = 0x140;
// The stack: 256 bytes above the end of the data, its top at 0x3C0.
inline constexpr std::uint16_t kStackBottom = 0x2C0;
inline constexpr std::uint16_t kStackTop = 0x3C0;
inline constexpr std::uint16_t kSegmentSize = 0x400;
}  // namespace data

namespace block_state {
inline constexpr std::uint8_t kClosed = 0;     // no block file open; BLOCK_LEFT holds the count moved
inline constexpr std::uint8_t kHeld = 1;       // open, and FILE_HANDLE holds it
inline constexpr std::uint8_t kTakenOver = 2;  // open, but another routine has taken FILE_HANDLE
}  // namespace block_state

struct DataSegment {
    pc::RealMemory& mem;
    std::uint16_t seg;

    pc::FarPtr at(std::uint16_t off) const { return pc::FarPtr{seg, off}; }

    std::uint8_t u8(std::uint16_t off) const { return mem.read8(at(off)); }
    void set_u8(std::uint16_t off, std::uint8_t v) const { mem.write8(at(off), v); }
    std::uint16_t u16(std::uint16_t off) const { return mem.read16(at(off)); }
    void set_u16(std::uint16_t off, std::uint16_t v) const { mem.write16(at(off), v); }
    std::uint32_t u32(std::uint16_t off) const {
        return u16(off) | (std::uint32_t{u16(static_cast<std::uint16_t>(off + 2))} << 16);
    }
    void set_u32(std::uint16_t off, std::uint32_t v) const {
        set_u16(off, static_cast<std::uint16_t>(v & 0xFFFF));
        set_u16(static_cast<std::uint16_t>(off + 2), static_cast<std::uint16_t>(v >> 16));
    }
    pc::FarPtr far(std::uint16_t off) const {
        return pc::FarPtr{u16(static_cast<std::uint16_t>(off + 2)), u16(off)};
    }
    void set_far(std::uint16_t off, pc::FarPtr p) const {
        set_u16(off, p.off);
        set_u16(static_cast<std::uint16_t>(off + 2), p.seg);
    }

    // Host-side helpers (set-up and tests): a NUL-terminated string in and out.
    void put_string(std::uint16_t off, std::string_view s) const {
        for (char c : s) {
            set_u8(off, static_cast<std::uint8_t>(c));
            ++off;
        }
        set_u8(off, 0);
    }
    std::string string(std::uint16_t off, std::uint16_t max = 0xFFFF) const {
        std::string s;
        for (std::uint16_t i = 0; i < max; ++i) {
            const std::uint8_t c = u8(static_cast<std::uint16_t>(off + i));
            if (c == 0) break;
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
};

}  // namespace inters
