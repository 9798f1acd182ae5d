// The registers an OPL2 has. A write elsewhere changes nothing on the chip, so the chip logs
// leave it out (a DRO codemap has no room for every address, and the cold start clears them all).
#pragma once
#include <cstdint>

namespace formats {

inline bool opl2_register(std::uint8_t reg) {
    if (reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04 || reg == 0x08 || reg == 0xBD) return true;
    if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) || (reg >= 0xC0 && reg <= 0xC8)) return true;
    for (unsigned group : {0x20u, 0x40u, 0x60u, 0x80u, 0xE0u}) {
        const unsigned o = reg - group;
        if (reg >= group && o <= 0x15 && (o & 7) < 6) return true;
    }
    return false;
}

}  // namespace formats
