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

void Ym3812::write_register(std::uint8_t reg, std::uint8_t value, pc::PitTime now) { apply(reg, value, now); }

namespace {
std::uint64_t sample_at(pc::PitTime t) {
    return (t + pc::kPitPeriodsPerChipSample - 1) / pc::kPitPeriodsPerChipSample;
}
}  // namespace

void Ym3812::queue(std::uint8_t reg, std::uint8_t value, pc::PitTime now) {
    if (!synthesis_) return;
    const std::uint64_t sample = sample_at(now);
    if (queue_head_ == queue_tail_ && sample <= samples_) {
        synth_.write(reg, value);  // nothing waits and the sample is next: no need to queue
        return;
    }
    if (queue_tail_ == kQueueSize) {
        // Full: the samples up to the oldest waiting write are final, make them.
        make_samples(queue_[queue_head_].sample);
        if (queue_tail_ == kQueueSize) make_samples(sample);
        if (queue_head_ == queue_tail_) {
            queue_head_ = queue_tail_ = 0;
        } else {
            std::copy(queue_.begin() + static_cast<std::ptrdiff_t>(queue_head_),
                      queue_.begin() + static_cast<std::ptrdiff_t>(queue_tail_), queue_.begin());
            queue_tail_ -= queue_head_;
            queue_head_ = 0;
        }
    }
    queue_[queue_tail_++] = {sample, reg, value};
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
        queue(reg, value, now);  // CSM mode keys the operators on timer 1's overflows
        return;
    default:
        break;
    }
    // With wave-select enable (register 0x01 bit 5) clear, waveform writes are lost.
    if (reg >= 0xE0 && !(regs_[0x01] & 0x20)) return;
    regs_.store(RegisterFile::decoded(reg), value);
    queue(reg, value, now);  // the synth takes the address aliases in their own slots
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
    // The start bits are latched once a sample and reach the counters after that sample's
    // step: a start written just before a step misses it, a stop lets it count.
    const pc::PitTime latched = sample_at(now) * pc::kPitPeriodsPerChipSample;
    timer1_.set_running(value & 0x01, latched);
    timer2_.set_running(value & 0x02, latched);
}

void Ym3812::advance_to(pc::PitTime t) {
    const std::uint64_t target = sample_at(t);
    if (!synthesis_) {
        samples_ = std::max(samples_, target);
        return;
    }
    make_samples(target);
    if (queue_head_ == queue_tail_) queue_head_ = queue_tail_ = 0;
}

// The samples before target, each queued write applied before its sample.
void Ym3812::make_samples(std::uint64_t target) {
    std::array<std::int16_t, 1024> chunk;
    for (;;) {
        while (queue_head_ < queue_tail_ && queue_[queue_head_].sample <= samples_) {
            synth_.write(queue_[queue_head_].reg, queue_[queue_head_].value);
            ++queue_head_;
        }
        if (samples_ >= target) break;
        const std::uint64_t until =
            queue_head_ < queue_tail_ ? std::min(target, queue_[queue_head_].sample) : target;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(until - samples_, chunk.size()));
        generate(chunk.data(), n);
        if (sink_) sink_->consume(chunk.data(), n);
        samples_ += n;
    }
}

void Ym3812::set_synthesis(bool on) {
    if (on == synthesis_) return;
    synthesis_ = on;
    if (!on) {
        queue_head_ = queue_tail_ = 0;
        return;
    }
    synth_.reset();
    // The registers as they stand, wave-select enable first so that the waveforms land.
    synth_.write(0x01, regs_[0x01]);
    for (unsigned reg = 0x02; reg < 0x100; ++reg) {
        if (RegisterFile::exists(static_cast<std::uint8_t>(reg))) synth_.write(static_cast<std::uint8_t>(reg), regs_[static_cast<std::uint8_t>(reg)]);
    }
}

void Ym3812::generate(std::int16_t* out, std::size_t count) { synth_.generate(out, count); }

void Ym3812::reset() {
    // What is queued was written before the pulse: it reaches the synth first.
    if (queue_head_ < queue_tail_) make_samples(queue_[queue_tail_ - 1].sample);
    queue_head_ = queue_tail_ = 0;
    synth_.reset();
    regs_.clear();
    timer1_.reset();
    timer2_.reset();
    address_ = 0;
}

}  // namespace opl
