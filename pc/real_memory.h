// The PC's 1 MiB of real-mode memory, addressed by segment:offset. Linear address =
// segment * 16 + offset; offsets wrap at 16 bits within their segment and linear addresses
// wrap at 1 MiB (address line 20 off), as on the real machine.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

struct FarPtr {
    std::uint16_t seg = 0;
    std::uint16_t off = 0;

    constexpr std::uint32_t linear() const { return ((std::uint32_t{seg} << 4) + off) & 0xFFFFF; }
    // The same address with an offset of 0..15.
    constexpr FarPtr normalized() const {
        return FarPtr{static_cast<std::uint16_t>(seg + (off >> 4)), static_cast<std::uint16_t>(off & 0x0F)};
    }
    constexpr FarPtr plus(std::uint16_t delta) const { return FarPtr{seg, static_cast<std::uint16_t>(off + delta)}; }
    constexpr bool operator==(const FarPtr&) const = default;
};

class RealMemory {
public:
    static constexpr std::uint32_t kSize = 1u << 20;

    RealMemory() : bytes_(std::make_unique<std::uint8_t[]>(kSize)) { clear(); }

    void clear() { std::fill(bytes_.get(), bytes_.get() + kSize, std::uint8_t{0}); }

    std::uint8_t read8(FarPtr p) const { return bytes_[p.linear()]; }
    void write8(FarPtr p, std::uint8_t v) { bytes_[p.linear()] = v; }
    // Little-endian words; the second byte is at offset + 1 within the same segment.
    std::uint16_t read16(FarPtr p) const {
        return static_cast<std::uint16_t>(read8(p) | (read8(p.plus(1)) << 8));
    }
    void write16(FarPtr p, std::uint16_t v) {
        write8(p, static_cast<std::uint8_t>(v & 0xFF));
        write8(p.plus(1), static_cast<std::uint8_t>(v >> 8));
    }

    std::uint8_t read_linear(std::uint32_t a) const { return bytes_[a & (kSize - 1)]; }
    void write_linear(std::uint32_t a, std::uint8_t v) { bytes_[a & (kSize - 1)] = v; }

    // Raw view for bulk transfers by the host layer (DOS reads into memory, say).
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace pc
