#include "pc/register_recorder.h"

namespace pc {

void RegisterRecorder::on_port_write(std::uint16_t port, std::uint8_t value, PitTime now) {
    if (port == base_) {
        address_ = value;
    } else if (port == base_ + 1) {
        writes_.push_back(RegisterWrite{address_, value, now});
    }
}

}  // namespace pc
