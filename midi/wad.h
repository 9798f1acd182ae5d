// WAD files: "IWAD" or "PWAD", a count and the offset of a directory of 16-byte entries (offset,
// size, name of up to 8 bytes), all little-endian. Music lumps and instrument banks live there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace midi {

struct WadLump {
    std::string name;
    uint32_t offset = 0, size = 0;  // as the directory gives them; the caller checks them
};

// The directory in file order, or nothing when data is not a WAD file with a whole directory.
std::optional<std::vector<WadLump>> read_wad_directory(const uint8_t* data, size_t size);

// The last lump named name (the one that wins, as with patch WADs loaded over each other), found
// without building the directory: a directory of millions of entries costs a pass over its bytes.
// found is false when none has the name; nothing when data is not a WAD with a whole directory.
struct WadLookup {
    bool found = false;
    WadLump lump;
};
std::optional<WadLookup> find_last_wad_lump(const uint8_t* data, size_t size, const std::string& name);

}  // namespace midi
