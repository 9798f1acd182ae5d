#include "midi/wad.h"

#include <cstring>

namespace midi {

namespace {

uint32_t le32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24));
}

}  // namespace

std::optional<WadLookup> find_last_wad_lump(const uint8_t* data, size_t size, const std::string& name) {
    if (size < 12 || (std::memcmp(data, "IWAD", 4) != 0 && std::memcmp(data, "PWAD", 4) != 0)) return std::nullopt;
    const uint32_t count = le32(data + 4), dir = le32(data + 8);
    if (dir > size || count > (size - dir) / 16) return std::nullopt;
    if (name.size() > 8) return WadLookup{};
    char wanted[8] = {};
    std::memcpy(wanted, name.data(), name.size());
    for (uint32_t i = count; i-- > 0;) {
        const uint8_t* entry = data + dir + 16 * size_t{i};
        // Names shorter than 8 bytes end in a zero; what follows it does not count.
        const char* n = reinterpret_cast<const char*>(entry + 8);
        if (strnlen(n, 8) == name.size() && std::memcmp(n, wanted, name.size()) == 0)
            return WadLookup{true, {name, le32(entry), le32(entry + 4)}};
    }
    return WadLookup{};
}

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
