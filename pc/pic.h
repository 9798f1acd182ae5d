// The 8259 programmable interrupt controller at ports 0x20-0x21, as the BIOS leaves it: IRQ 0-7
// on vectors 8-15, fixed priority (IRQ 0 highest), edge triggered. A request stays in service
// from the CPU's acknowledge until an end-of-interrupt on port 0x20, and while it is in service
// the controller holds back that line and every line of lower priority: a timer tick is never
// re-entered before its handler (or the handler it chains to) sends EOI.
#pragma once
#include <cstdint>
#include <optional>

#include "pc/port_bus.h"

namespace pc {

class Pic final : public PortDevice {
public:
    static constexpr std::uint16_t kFirstPort = 0x20;
    static constexpr std::uint16_t kLastPort = 0x21;

    std::uint8_t port_read(std::uint16_t port, PitTime now) override;
    void port_write(std::uint16_t port, std::uint8_t value, PitTime now) override;

    // A rising edge on line irq (0..7).
    void request(int irq) { irr_ |= bit(irq); }
    bool requested(int irq) const { return irr_ & bit(irq); }
    bool in_service(int irq) const { return isr_ & bit(irq); }
    bool masked(int irq) const { return imr_ & bit(irq); }

    // The line the controller would raise INTR for now, if any.
    std::optional<int> pending() const;
    // Whether line irq could reach the CPU once it is requested (not masked, not held back by
    // anything in service).
    bool could_deliver(int irq) const;
    // The CPU's interrupt acknowledge: moves the pending line to in-service and returns its
    // vector. Call only when pending() has a value.
    std::uint8_t acknowledge();

    std::uint8_t irr() const { return irr_; }
    std::uint8_t isr() const { return isr_; }
    std::uint8_t imr() const { return imr_; }
    std::uint8_t vector_base() const { return base_; }
    std::uint64_t eoi_count() const { return eois_; }

private:
    static constexpr std::uint8_t bit(int irq) { return static_cast<std::uint8_t>(1u << irq); }
    void end_of_interrupt(std::optional<int> level);

    std::uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
    std::uint8_t base_ = 0x08;
    bool read_isr_ = false;
    int init_step_ = 0;  // 0: operating; 2..4: the next initialisation word expected
    bool want_icw3_ = false, want_icw4_ = false;
    std::uint64_t eois_ = 0;
};

}  // namespace pc
