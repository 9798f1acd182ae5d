// One of the chip's two 8-bit timers, evaluated lazily on the virtual clock.
// The counter steps on a free-running grid (every 80 us for timer 1, 320 us for timer 2),
// starts from the preset when its start bit is set, and on passing 0xFF raises its flag
// (unless masked) and reloads the preset.
#pragma once
#include <cstdint>

#include "pc/clock.h"

namespace opl {

class ChipTimer {
public:
    explicit ChipTimer(pc::PitTime step) : step_(step) {}

    // Brings the counter up to time t; raises the flag on an overflow while unmasked.
    void catch_up(pc::PitTime t);

    void set_preset(std::uint8_t preset) { preset_ = preset; }
    void set_masked(bool masked) { masked_ = masked; }
    // The start bit reaches the counter at time at (caller has caught up to a time <= at): a
    // grid edge at that very moment still counts as the timer ran before. A later call before
    // at replaces the change (the chip latches the bit once a sample).
    void set_running(bool running, pc::PitTime at);
    void clear_flag() { flag_ = false; }
    bool flag() const { return flag_; }
    std::uint8_t counter() const { return counter_; }
    void reset();

private:
    void count_edges(pc::PitTime t);
    void apply_running(bool running, pc::PitTime t);

    pc::PitTime step_;
    pc::PitTime last_ = 0;
    // The first grid edge after last_: until then nothing can change, so the status reads that
    // the driver makes by the dozen between register writes cost a compare.
    pc::PitTime next_edge_ = 0;
    std::uint8_t preset_ = 0;
    std::uint8_t counter_ = 0;
    bool running_ = false;
    bool masked_ = false;
    bool flag_ = false;
    // A start bit on its way to the counter.
    bool change_pending_ = false, pending_running_ = false;
    pc::PitTime pending_at_ = 0;
};

}  // namespace opl
