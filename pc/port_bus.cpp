#include "pc/port_bus.h"

#include <algorithm>

namespace pc {

bool PortBus::attach(PortDevice& device, std::uint16_t first, std::uint16_t last) {
    if (first > last || range_count_ == ranges_.size()) return false;
    for (std::size_t i = 0; i < range_count_; ++i) {
        if (first <= ranges_[i].last && ranges_[i].first <= last) return false;
    }
    ranges_[range_count_++] = Range{&device, first, last};
    return true;
}

void PortBus::detach(PortDevice& device) {
    auto end = std::remove_if(ranges_.begin(), ranges_.begin() + range_count_,
                              [&](const Range& r) { return r.device == &device; });
    range_count_ = static_cast<std::size_t>(end - ranges_.begin());
}

bool PortBus::add_observer(PortWriteObserver& observer) {
    if (observer_count_ == observers_.size()) return false;
    observers_[observer_count_++] = &observer;
    return true;
}

void PortBus::remove_observer(PortWriteObserver& observer) {
    auto end = std::remove(observers_.begin(), observers_.begin() + observer_count_, &observer);
    observer_count_ = static_cast<std::size_t>(end - observers_.begin());
}

PortDevice* PortBus::find(std::uint16_t port) {
    // Drivers hammer one device (dozens of status reads per chip write): try the last hit first.
    if (last_hit_ < range_count_) {
        const Range& r = ranges_[last_hit_];
        if (port >= r.first && port <= r.last) return r.device;
    }
    for (std::size_t i = 0; i < range_count_; ++i) {
        if (port >= ranges_[i].first && port <= ranges_[i].last) {
            last_hit_ = i;
            return ranges_[i].device;
        }
    }
    return nullptr;
}

std::uint8_t PortBus::in8(std::uint16_t port) {
    // The cycle completes at the end of its bus time; devices see that moment.
    clock_.advance(kPitPeriodsPerBusAccess);
    ++accesses_;
    PortDevice* device = find(port);
    return device ? device->port_read(port, clock_.now()) : 0xFF;
}

std::uint8_t PortBus::in8_repeated(std::uint16_t port, std::uint32_t count) {
    if (count == 0) return 0xFF;
    const PitTime first = clock_.now() + kPitPeriodsPerBusAccess;
    clock_.advance(PitTime{count} * kPitPeriodsPerBusAccess);
    accesses_ += count;
    PortDevice* device = find(port);
    return device ? device->port_read_repeated(port, first, count) : 0xFF;
}

void PortBus::out8(std::uint16_t port, std::uint8_t value) {
    clock_.advance(kPitPeriodsPerBusAccess);
    ++accesses_;
    const PitTime now = clock_.now();
    if (PortDevice* device = find(port)) device->port_write(port, value, now);
    for (std::size_t i = 0; i < observer_count_; ++i) observers_[i]->on_port_write(port, value, now);
}

void PortBus::out16(std::uint16_t port, std::uint16_t value) {
    out8(port, static_cast<std::uint8_t>(value & 0xFF));
    out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

}  // namespace pc
