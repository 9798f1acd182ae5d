// An environment variable as a directory prefix, ready for a file name to be appended.
#include "inters/parse.h"

#include "inters/parse_chars.h"
#include "pc/program_segment_layout.h"

namespace inters {
namespace {

constexpr std::uint16_t kEnvironmentLimit = 0x8000;  // DOS keeps a block to 32 KB

// The offset of the value of the first entry `NAME=` that the name in the buffer matches (its
// letters folded to upper case, the entry's taken as they stand); nothing if none does.
bool find_value(const DataSegment& d, std::uint16_t name, std::uint16_t env_seg, std::uint16_t& value) {
    const pc::RealMemory& mem = d.mem;
    auto env = [&](std::uint16_t off) { return mem.read8(pc::FarPtr{env_seg, off}); };
    std::uint16_t entry = 0;
    while (entry < kEnvironmentLimit && env(entry) != 0) {
        std::uint16_t i = 0;
        for (;; ++i) {
            const std::uint8_t wanted = d.u8(static_cast<std::uint16_t>(name + i));
            if (wanted == 0) break;
            if (env(static_cast<std::uint16_t>(entry + i)) != chars::upper(wanted)) break;
        }
        if (d.u8(static_cast<std::uint16_t>(name + i)) == 0 && env(static_cast<std::uint16_t>(entry + i)) == '=') {
            value = static_cast<std::uint16_t>(entry + i + 1);
            return true;
        }
        while (entry < kEnvironmentLimit && env(entry) != 0) ++entry;
        ++entry;
    }
    return false;
}

}  // namespace

bool PARSE_ENV(const DataSegment& d, std::uint16_t buffer, std::uint16_t buffer_size, std::uint16_t psp_segment) {
    d.set_u16(data::ENV_POINTER, buffer);
    if (buffer_size == 0) return false;
    const std::uint16_t env_seg = d.mem.read16(pc::FarPtr{psp_segment, pc::layout::kPspEnvironment});
    std::uint16_t value = 0;
    std::uint16_t length = 0;
    bool fits = true;
    if (find_value(d, buffer, env_seg, value)) {
        // Copy the value over the name, keeping room for a backslash and the NUL.
        for (;; ++length) {
            const std::uint8_t c = d.mem.read8(pc::FarPtr{env_seg, static_cast<std::uint16_t>(value + length)});
            if (c == 0) break;
            if (length + 1 >= buffer_size) {
                fits = false;
                break;
            }
            d.set_u8(static_cast<std::uint16_t>(buffer + length), c);
        }
        if (fits && length > 0 && d.u8(static_cast<std::uint16_t>(buffer + length - 1)) != '\\') {
            if (length + 2 > buffer_size) {
                fits = false;
            } else {
                d.set_u8(static_cast<std::uint16_t>(buffer + length), '\\');
                ++length;
            }
        }
    }
    if (!fits) length = 0;  // a cut prefix would name another directory
    d.set_u8(static_cast<std::uint16_t>(buffer + length), 0);
    d.set_u16(data::ENV_POINTER, static_cast<std::uint16_t>(buffer + length));
    return fits;
}

}  // namespace inters
