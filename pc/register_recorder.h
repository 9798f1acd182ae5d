// Records the chip register writes seen on the bus: (register, value, time) in order.
// It follows the chip's address/data protocol on its two ports, as the chip itself does.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/port_bus.h"

namespace pc {

struct RegisterWrite {
    std::uint8_t reg;
    std::uint8_t value;
    PitTime time;
    bool operator==(const RegisterWrite&) const = default;
};

class RegisterRecorder final : public PortWriteObserver {
public:
    explicit RegisterRecorder(std::uint16_t base_port = 0x388) : base_(base_port) {}

    void on_port_write(std::uint16_t port, std::uint8_t value, PitTime now) override;

    const std::vector<RegisterWrite>& writes() const { return writes_; }
    void clear() { writes_.clear(); }

private:
    std::uint16_t base_;
    std::uint8_t address_ = 0;
    std::vector<RegisterWrite> writes_;
};

}  // namespace pc
