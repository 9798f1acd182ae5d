// What the shifted digit keys type on the PC's keyboard: the tester takes them for tunes, and
// the web page maps its keys the same way.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

// The characters of the shifted digit keys 1 to 9 on a United Kingdom keyboard (code page 437).
inline constexpr std::array<std::uint8_t, 10> kShiftedKeys = {0x21, 0x22, 0x9C, 0x24, 0x25,
                                                              0x5E, 0x26, 0x2A, 0x28, 0x00};

}  // namespace pc
