// How a register write travels to a serial chip board: three bytes a write, in one of the two
// encodings such boards take.
//   sync   0x80 | bank << 2 | reg >> 6,  (reg & 0x3F) << 1 | value >> 7,  value & 0x7F
//          only a write's first byte has its top bit set, so a receiver that lost a byte finds
//          the start of the next write
//   plain  bank, reg, value
// The decoder is the board's side, for tests and tools that stand in for one.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

enum class SerialEncoding { sync, plain };

struct SerialWrite {
    std::uint8_t bank = 0;  // 0 on an OPL2; an OPL3 board's second register set is 1
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
    friend bool operator==(const SerialWrite&, const SerialWrite&) = default;
};

inline constexpr std::size_t kSerialWriteBytes = 3;
using SerialBytes = std::array<std::uint8_t, kSerialWriteBytes>;

SerialBytes encode_serial_write(SerialEncoding encoding, SerialWrite write);

// Takes the line's bytes one at a time and gives a write when its third byte came. In sync, a
// byte with the top bit set always begins a write (what came before it of a write is dropped),
// and bytes before any such byte are skipped.
class SerialWriteDecoder {
public:
    explicit SerialWriteDecoder(SerialEncoding encoding) : encoding_(encoding) {}
    std::optional<SerialWrite> feed(std::uint8_t byte);
    // Bytes dropped so far because they belonged to no whole write (sync only).
    std::uint64_t dropped() const { return dropped_; }

private:
    SerialEncoding encoding_;
    SerialBytes held_{};
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};

std::optional<SerialEncoding> serial_encoding_named(std::string_view name);

}  // namespace host
