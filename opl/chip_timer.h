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
    void set_running(bool running, pc::PitTime t);  // caller has caught up to t
    void clear_flag() { flag_ = false; }
    bool flag() const { return flag_; }
    bool running() const { return running_; }
    std::uint8_t counter() const { return counter_; }
    void reset();

private:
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
};

}  // namespace opl
