// The YM3812's register file: every register the chip has, each keeping only the bits the chip
// stores. Addresses that are no register (0x00, 0x05-0x07, 0x26, 0xAC, ...) take no write; the
// channel addresses the decoder folds onto channels 0-2 (0xA9, 0xAE, ...) are stored where they
// land (decoded()).
#pragma once
#include <array>
#include <cstdint>

namespace opl {

namespace detail {
constexpr bool operator_offset(unsigned off) { return off < 0x16 && (off & 7) < 6; }
constexpr std::array<std::uint8_t, 256> make_masks() {
    std::array<std::uint8_t, 256> m{};
    m[0x01] = 0xFF;  // test bits and wave-select enable (bit 5)
    m[0x02] = 0xFF;  // timer 1 preset
    m[0x03] = 0xFF;  // timer 2 preset
    m[0x04] = 0x63;  // timer masks and start bits; bit 7 is a command, never stored
    m[0x08] = 0xC0;  // CSM, note select
    for (unsigned off = 0; off < 0x20; ++off) {
        if (!operator_offset(off)) continue;
        m[0x20 + off] = 0xFF;  // AM VIB EG KSR MULTI
        m[0x40 + off] = 0xFF;  // KSL TL
        m[0x60 + off] = 0xFF;  // AR DR
        m[0x80 + off] = 0xFF;  // SL RR
        m[0xE0 + off] = 0x03;  // waveform
    }
    for (unsigned ch = 0; ch < 9; ++ch) {
        m[0xA0 + ch] = 0xFF;  // F-number low bits
        m[0xB0 + ch] = 0x3F;  // key-on, block, F-number high bits
        m[0xC0 + ch] = 0x0F;  // feedback, connection
    }
    m[0xBD] = 0xFF;  // depths, rhythm mode, rhythm keys
    return m;
}
inline constexpr std::array<std::uint8_t, 256> kRegisterMasks = make_masks();
}  // namespace detail

class RegisterFile {
public:
    // Bits the chip keeps in register reg; 0 when reg is not a register.
    static constexpr std::uint8_t mask(std::uint8_t reg) { return detail::kRegisterMasks[reg]; }
    static constexpr bool exists(std::uint8_t reg) { return detail::kRegisterMasks[reg] != 0; }
    // The register a write to reg reaches: the channel decoder takes xE/xF (rows A-C) as
    // channels 0 and 1 and x9-xB as channels 0-2; other addresses are themselves.
    static constexpr std::uint8_t decoded(std::uint8_t reg) {
        const unsigned row = reg & 0xF0, low = reg & 0x0F;
        if (row < 0xA0 || row > 0xC0) return reg;
        if (low >= 0x0E) return static_cast<std::uint8_t>(reg - 0x0E);
        if (low >= 0x09 && low <= 0x0B) return static_cast<std::uint8_t>(reg - 0x09);
        return reg;
    }

    // Stores value with the chip's masking; returns false if reg is not a register.
    bool store(std::uint8_t reg, std::uint8_t value) {
        if (!exists(reg)) return false;
        regs_[reg] = static_cast<std::uint8_t>(value & mask(reg));
        return true;
    }
    std::uint8_t operator[](std::uint8_t reg) const { return regs_[reg]; }
    void clear() { regs_.fill(0); }

private:

    std::array<std::uint8_t, 256> regs_{};
};

}  // namespace opl
