// Register writes of the YM3812 in words, for `tuneblk trace --decode`:
//   b3 32  ch3 key-on block 4 F-num 0x244 (A4, 440.0 Hz)
// The decoder shadows every register, so a frequency half written (A0-A8 before B0-B8) reads
// with the other half as the chip has it at that moment.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace formats {

class RegisterDecoder {
public:
    // The words for one write (without the register and value); it updates the shadow.
    std::string decode(std::uint8_t reg, std::uint8_t value);

private:
    std::array<std::uint8_t, 256> regs_{};
};

// "A4, 440.0 Hz" for an F-number and block at the chip's 49,716 Hz.
std::string describe_pitch(unsigned fnum, unsigned block);

}  // namespace formats
