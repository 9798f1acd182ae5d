// The I/O port interface the FM driver and the support routines program against.
// It is all a caller ever sees of the machine's bus.
#pragma once
#include <cstdint>

namespace pc {

class PortIo {
public:
    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    // A 16-bit OUT to an 8-bit ISA device: the low byte to port, the high byte to port + 1.
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;
    // count reads of the same port in a row, each one bus cycle; returns the last value. A delay
    // loop of status reads, said in one call so that the bus can serve it in one step.
    virtual std::uint8_t in8_repeated(std::uint16_t port, std::uint32_t count) {
        std::uint8_t value = 0xFF;
        for (std::uint32_t i = 0; i < count; ++i) value = in8(port);
        return value;
    }

protected:
    ~PortIo() = default;
};

}  // namespace pc
