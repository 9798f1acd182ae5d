#include "pc/pit.h"

namespace pc {

namespace {
constexpr std::uint32_t period_of(std::uint16_t count) { return count == 0 ? 65536u : count; }
}  // namespace

void Pit::reset(PitTime start) {
    mode_ = 3;
    access_ = 3;
    write_high_next_ = read_high_next_ = armed_ = latched_ = false;
    low_byte_ = 0;
    latch_ = 0;
    period_ = 65536;
    next_period_ = 0;
    next_edge_ = start + period_;
}

void Pit::take_edge() {
    if (next_edge_ == kNever) return;
    if (mode_ == 0) {
        next_edge_ = kNever;
        return;
    }
    if (next_period_ != 0) {
        period_ = next_period_;
        next_period_ = 0;
    }
    next_edge_ += period_;
}

std::uint16_t Pit::count_at(PitTime now) const {
    if (next_edge_ == kNever || now >= next_edge_) return 0;
    const PitTime left = next_edge_ - now;
    // Mode 3 counts down by two, twice per period.
    if (mode_ == 3) {
        const PitTime half = period_ / 2 ? period_ / 2 : 1;
        return static_cast<std::uint16_t>(2 * (left % half == 0 ? half : left % half));
    }
    return static_cast<std::uint16_t>(left);
}

std::uint8_t Pit::port_read(std::uint16_t port, PitTime now) {
    if (port != kFirstPort) return 0xFF;
    const std::uint16_t value = latched_ ? latch_ : count_at(now);
    std::uint8_t byte = 0;
    switch (access_) {
        case 1: byte = static_cast<std::uint8_t>(value); latched_ = false; break;
        case 2: byte = static_cast<std::uint8_t>(value >> 8); latched_ = false; break;
        default:
            byte = static_cast<std::uint8_t>(read_high_next_ ? value >> 8 : value);
            if (read_high_next_) latched_ = false;
            read_high_next_ = !read_high_next_;
    }
    return byte;
}

void Pit::port_write(std::uint16_t port, std::uint8_t value, PitTime now) {
    if (port == kLastPort) {
        if ((value >> 6) != 0) return;  // channels 1, 2 and the 8254's read-back
        const std::uint8_t access = (value >> 4) & 3;
        if (access == 0) {  // counter latch
            if (!latched_) {
                latch_ = count_at(now);
                latched_ = true;
                read_high_next_ = false;
            }
            return;
        }
        access_ = access;
        std::uint8_t mode = (value >> 1) & 7;
        if (mode >= 6) mode -= 4;  // 6 and 7 are aliases of 2 and 3
        mode_ = mode;
        // A control word stops the counter until its new count arrives.
        armed_ = true;
        next_edge_ = kNever;
        next_period_ = 0;
        write_high_next_ = false;
        read_high_next_ = false;
        latched_ = false;
        return;
    }
    if (port != kFirstPort) return;

    std::uint16_t count = 0;
    switch (access_) {
        case 1: count = value; break;
        case 2: count = static_cast<std::uint16_t>(value << 8); break;
        default:
            if (!write_high_next_) {
                low_byte_ = value;
                write_high_next_ = true;
                return;
            }
            write_high_next_ = false;
            count = static_cast<std::uint16_t>(low_byte_ | (value << 8));
    }
    const std::uint32_t period = period_of(count);
    if (armed_ || next_edge_ == kNever || mode_ == 0 || mode_ == 1 || mode_ > 3) {
        armed_ = false;
        period_ = period;
        next_period_ = 0;
        // Modes 1, 4 and 5 need a gate or software strobe the PC never gives channel 0.
        next_edge_ = (mode_ == 0 || mode_ == 2 || mode_ == 3) ? now + period : kNever;
    } else {
        next_period_ = period;  // periodic modes finish the cycle under way first
    }
}

}  // namespace pc
