#include "opl/ym3812.h"

#include <algorithm>
#include <array>

namespace opl {

Ym3812::Ym3812() = default;

bool Ym3812::attach(pc::PortBus& bus, std::uint16_t base) {
    base_ = base;
    return bus.attach(*this, base, static_cast<std::uint16_t>(base + 1));
}

std::uint8_t Ym3812::port_read(std::uint16_t port, pc::PitTime now) {
    // The data port has no read function; the chip leaves the bus floating.
    return port == base_ ? status(now) : 0xFF;
}

void Ym3812::port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) {
    if (port == base_) {
        address_ = value;
    } else {
        write_register(address_, value, now);
    }
}

std::uint8_t Ym3812::status(pc::PitTime now) {
    timer1_.catch_up(now);
    timer2_.catch_up(now);
    std::uint8_t s = 0x06;  // bits 1 and 2 read as 1 on this chip
    if (timer1_.flag()) s |= 0x40;
    if (timer2_.flag()) s |= 0x20;
    if (s & 0x60) s |= 0x80;
    return s;
}

void Ym3812::write_register(std::uint8_t reg, std::uint8_t value, pc::PitTime now) {
    advance_to(now);
    apply(reg, value, now);
}

void Ym3812::apply(std::uint8_t reg, std::uint8_t value, pc::PitTime now) {
    switch (reg) {
    case 0x02:
        timer1_.catch_up(now);
        timer1_.set_preset(value);
        break;
    case 0x03:
        timer2_.catch_up(now);
        timer2_.set_preset(value);
        break;
    case 0x04:
        write_timer_control(value, now);
        synth_.write(reg, value);  // CSM mode keys the operators on timer 1's overflows
        return;
    default:
        break;
    }
    // With wave-select enable (register 0x01 bit 5) clear, waveform writes are lost.
    if (reg >= 0xE0 && !(regs_[0x01] & 0x20)) return;
    regs_.store(RegisterFile::decoded(reg), value);
    synth_.write(reg, value);  // the synth takes the address aliases in their own slots
}

void Ym3812::write_timer_control(std::uint8_t value, pc::PitTime now) {
    timer1_.catch_up(now);
    timer2_.catch_up(now);
    if (value & 0x80) {
        // IRQ reset: clears both flags; the other bits of this write are ignored.
        timer1_.clear_flag();
        timer2_.clear_flag();
        return;
    }
    regs_.store(0x04, value);
    timer1_.set_masked(value & 0x40);
    timer2_.set_masked(value & 0x20);
    timer1_.set_running(value & 0x01, now);
    timer2_.set_running(value & 0x02, now);
}

void Ym3812::advance_to(pc::PitTime t) {
    const std::uint64_t target = (t + pc::kPitPeriodsPerChipSample - 1) / pc::kPitPeriodsPerChipSample;
    std::array<std::int16_t, 512> chunk;
    while (samples_ < target) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(target - samples_, chunk.size()));
        generate(chunk.data(), n);
        if (sink_) sink_->consume(chunk.data(), n);
        samples_ += n;
    }
}

void Ym3812::generate(std::int16_t* out, std::size_t count) { synth_.generate(out, count); }

void Ym3812::reset() {
    synth_.reset();
    regs_.clear();
    timer1_.reset();
    timer2_.reset();
    address_ = 0;
}

}  // namespace opl
