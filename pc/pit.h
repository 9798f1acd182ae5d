// The 8253/8254 programmable interval timer at ports 0x40-0x43, counting on the virtual clock.
// Channel 0 drives IRQ 0: in modes 2 and 3 its output rises once every `divisor` input periods
// (a count of 0 means 65536), in mode 0 once when the count runs out. The BIOS leaves it in
// mode 3 with 65536, the standard 18.2 Hz. Channels 1 and 2 (refresh, speaker) take their
// writes and do nothing.
//
// The rising edges form a schedule that is a pure function of PIT time: next_edge() says when
// the next one falls, take_edge() moves past it. Whoever delivers interrupts (TickSource) asks
// for them; the timer does not push. An edge that finds the controller still holding the last
// request waits here until it is taken, so a host that falls behind catches up instead of
// losing ticks.
#pragma once
#include <cstdint>
#include <limits>

#include "pc/port_bus.h"

namespace pc {

class Pit final : public PortDevice {
public:
    static constexpr std::uint16_t kFirstPort = 0x40;
    static constexpr std::uint16_t kLastPort = 0x43;
    static constexpr PitTime kNever = std::numeric_limits<PitTime>::max();

    // As the BIOS leaves it: channel 0 in mode 3 with 65536, counting from start.
    explicit Pit(PitTime start = 0) { reset(start); }
    void reset(PitTime start);

    std::uint8_t port_read(std::uint16_t port, PitTime now) override;
    void port_write(std::uint16_t port, std::uint8_t value, PitTime now) override;

    // Time of channel 0's next rising edge, kNever while it is not counting.
    PitTime next_edge() const { return next_edge_; }
    // Moves past the next edge (periodic modes: one period on; mode 0: stops).
    void take_edge();

    // The period in effect (1..65536 input periods), the mode last programmed.
    std::uint32_t period() const { return period_; }
    std::uint8_t mode() const { return mode_; }
    bool counting() const { return next_edge_ != kNever; }

private:
    std::uint16_t count_at(PitTime now) const;

    std::uint8_t mode_ = 3;
    std::uint8_t access_ = 3;          // 1 low byte, 2 high byte, 3 low then high
    bool write_high_next_ = false;
    bool read_high_next_ = false;
    std::uint8_t low_byte_ = 0;
    bool armed_ = false;               // control word written, waiting for a count
    std::uint32_t period_ = 65536;
    std::uint32_t next_period_ = 0;    // count written while counting: takes effect next cycle
    PitTime next_edge_ = kNever;
    bool latched_ = false;
    std::uint16_t latch_ = 0;
};

}  // namespace pc
