// The ISA port bus: devices answer for port ranges, every access costs one bus cycle of
// virtual time, and a port nobody answers reads 0xFF as on a real bus.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/clock.h"
#include "pc/port_io.h"

namespace pc {

class PortDevice {
public:
    virtual std::uint8_t port_read(std::uint16_t port, PitTime now) = 0;
    virtual void port_write(std::uint16_t port, std::uint8_t value, PitTime now) = 0;
    // count reads in a row at times first, first + 1, ...; returns the last value. Devices whose
    // reads have no side effects answer with the read at the last time.
    virtual std::uint8_t port_read_repeated(std::uint16_t port, PitTime first, std::uint32_t count) {
        std::uint8_t value = 0xFF;
        for (std::uint32_t i = 0; i < count; ++i) value = port_read(port, first + i * kPitPeriodsPerBusAccess);
        return value;
    }

protected:
    ~PortDevice() = default;
};

// Sees every write on the bus after the device has taken it (recorders, traces).
class PortWriteObserver {
public:
    virtual void on_port_write(std::uint16_t port, std::uint8_t value, PitTime now) = 0;

protected:
    ~PortWriteObserver() = default;
};

class PortBus final : public PortIo {
public:
    static constexpr std::size_t kMaxDevices = 16;
    static constexpr std::size_t kMaxObservers = 8;

    explicit PortBus(Clock& clock) : clock_(clock) {}

    // Ports first..last (inclusive) are answered by device. Returns false when the table is full
    // or the range overlaps one already attached.
    bool attach(PortDevice& device, std::uint16_t first, std::uint16_t last);
    void detach(PortDevice& device);
    bool add_observer(PortWriteObserver& observer);
    void remove_observer(PortWriteObserver& observer);

    std::uint8_t in8(std::uint16_t port) override;
    void out8(std::uint16_t port, std::uint8_t value) override;
    void out16(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t in8_repeated(std::uint16_t port, std::uint32_t count) override;

    Clock& clock() { return clock_; }
    std::uint64_t access_count() const { return accesses_; }

private:
    struct Range {
        PortDevice* device;
        std::uint16_t first;
        std::uint16_t last;
    };
    PortDevice* find(std::uint16_t port);

    Clock& clock_;
    std::array<Range, kMaxDevices> ranges_{};
    std::size_t range_count_ = 0;
    std::size_t last_hit_ = 0;
    std::array<PortWriteObserver*, kMaxObservers> observers_{};
    std::size_t observer_count_ = 0;
    std::uint64_t accesses_ = 0;
};

}  // namespace pc
