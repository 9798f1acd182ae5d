#include "midi/wad.h"

#include <cstring>

namespace midi {

std::optional<std::vector<WadLump>> read_wad_directory(const uint8_t* data, size_t size) {
    if (size < 12 || (std::memcmp(data, "IWAD", 4) != 0 && std::memcmp(data, "PWAD", 4) != 0)) return std::nullopt;
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                     (static_cast<uint32_t>(data[at + 3]) << 24));
    };
    uint32_t count = le32(4), dir = le32(8);
    if (dir > size || count > (size - dir) / 16) return std::nullopt;
    std::vector<WadLump> lumps;
    lumps.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = dir + 16 * size_t{i};
        const char* name = reinterpret_cast<const char*>(data + entry + 8);
        lumps.push_back({std::string(name, strnlen(name, 8)), le32(entry), le32(entry + 4)});
    }
    return lumps;
}

}  // namespace midi
