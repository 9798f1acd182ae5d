#include "pc/pic.h"

namespace pc {

bool Pic::could_deliver(int irq) const {
    if (masked(irq)) return false;
    // Anything in service at this priority or above holds the line back.
    const std::uint8_t blocking = static_cast<std::uint8_t>((bit(irq) << 1) - 1);
    return (isr_ & blocking) == 0;
}

std::optional<int> Pic::pending() const {
    for (int irq = 0; irq < 8; ++irq) {
        if (in_service(irq)) return std::nullopt;  // higher than everything below it
        if (requested(irq) && !masked(irq)) return irq;
    }
    return std::nullopt;
}

std::uint8_t Pic::acknowledge() {
    const int irq = pending().value_or(7);  // no request: the 8259 answers with IRQ 7
    irr_ &= static_cast<std::uint8_t>(~bit(irq));
    isr_ |= bit(irq);
    return static_cast<std::uint8_t>((base_ & 0xF8) + irq);
}

void Pic::end_of_interrupt(std::optional<int> level) {
    ++eois_;
    if (level) {
        isr_ &= static_cast<std::uint8_t>(~bit(*level));
        return;
    }
    for (int irq = 0; irq < 8; ++irq) {
        if (in_service(irq)) {
            isr_ &= static_cast<std::uint8_t>(~bit(irq));
            return;
        }
    }
}

std::uint8_t Pic::port_read(std::uint16_t port, PitTime) {
    if (port == kLastPort) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::port_write(std::uint16_t port, std::uint8_t value, PitTime) {
    if (port == kFirstPort) {
        if (value & 0x10) {  // ICW1: start of initialisation
            init_step_ = 2;
            want_icw3_ = !(value & 0x02);
            want_icw4_ = value & 0x01;
            imr_ = 0;
            isr_ = 0;
            read_isr_ = false;
            return;
        }
        if (value & 0x08) {  // OCW3
            if (value & 0x02) read_isr_ = value & 0x01;
            return;
        }
        // OCW2: non-specific EOI (with or without rotation) or specific EOI.
        switch (value >> 5) {
            case 1: case 5: end_of_interrupt(std::nullopt); break;
            case 3: case 7: end_of_interrupt(value & 7); break;
            default: break;
        }
        return;
    }
    switch (init_step_) {
        case 2:
            base_ = static_cast<std::uint8_t>(value & 0xF8);
            init_step_ = want_icw3_ ? 3 : want_icw4_ ? 4 : 0;
            return;
        case 3:
            init_step_ = want_icw4_ ? 4 : 0;
            return;
        case 4:
            init_step_ = 0;
            return;
        default:
            imr_ = value;  // OCW1
    }
}

}  // namespace pc
