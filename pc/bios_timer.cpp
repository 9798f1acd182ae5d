#include "pc/bios_timer.h"

#include "pc/clock.h"

#include <ctime>

namespace pc {

BiosTimer::~BiosTimer() {
    if (!installed_) return;
    code_.unbind(kHandlerAddress);
    code_.unbind(kDummyIretAddress);
}

bool BiosTimer::install(std::uint32_t ticks_since_midnight) {
    if (!code_.bind_member<&BiosTimer::timer_interrupt>(kHandlerAddress, *this)) return false;
    if (!code_.bind(kDummyIretAddress, [](void*) {}, nullptr)) return false;
    installed_ = true;
    vectors_.set(0x08, kHandlerAddress);
    vectors_.set(0x1C, kDummyIretAddress);
    memory_.write16(kTimeOfDay, static_cast<std::uint16_t>(ticks_since_midnight % kTicksPerDay));
    memory_.write16(kTimeOfDay.plus(2), static_cast<std::uint16_t>((ticks_since_midnight % kTicksPerDay) >> 16));
    memory_.write8(kMidnightFlag, 0);
    return true;
}

std::uint32_t BiosTimer::time_of_day() const {
    return memory_.read16(kTimeOfDay) | (std::uint32_t{memory_.read16(kTimeOfDay.plus(2))} << 16);
}

void BiosTimer::timer_interrupt() {
    ++calls_;
    std::uint32_t count = time_of_day() + 1;
    if (count >= kTicksPerDay) {
        count = 0;
        memory_.write8(kMidnightFlag, 1);
    }
    memory_.write16(kTimeOfDay, static_cast<std::uint16_t>(count));
    memory_.write16(kTimeOfDay.plus(2), static_cast<std::uint16_t>(count >> 16));
    vectors_.call(0x1C);
    ports_.out8(0x20, 0x20);  // non-specific EOI
}

std::uint32_t BiosTimer::ticks_since_midnight_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::uint64_t seconds = std::uint64_t(local.tm_hour) * 3600 + std::uint64_t(local.tm_min) * 60 +
                                  std::uint64_t(local.tm_sec);
    return static_cast<std::uint32_t>(seconds * kPitHz / 65536);
}

}  // namespace pc
