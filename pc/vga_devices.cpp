#include "pc/vga_devices.h"

namespace pc {

namespace {
// 80x25 text mode 3 as the BIOS programs it.
constexpr std::array<std::uint8_t, VgaDevices::kCrtcRegisters> kMode3Crtc{
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<std::uint8_t, VgaDevices::kAttributeRegisters> kMode3Attributes{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

constexpr PitTime kFrame = kPitHz / 70;        // 70 Hz refresh
constexpr PitTime kVerticalRetrace = kFrame / 20;
constexpr PitTime kLine = kFrame / 449;
}  // namespace

VgaDevices::VgaDevices() : crtc_(kMode3Crtc), attr_(kMode3Attributes) {}

std::uint8_t VgaDevices::input_status(PitTime now) {
    ++status_reads_;
    attr_data_next_ = false;
    const PitTime in_frame = now % kFrame;
    std::uint8_t status = 0;
    if (in_frame < kVerticalRetrace) status |= 0x08 | 0x01;
    if (now % kLine < kLine / 5) status |= 0x01;  // horizontal blanking
    return status;
}

void VgaDevices::write_crtc(std::uint8_t value) {
    ++crtc_writes_;
    if (crtc_index_ >= kCrtcRegisters) return;
    const bool protect = crtc_[0x11] & 0x80;
    if (protect && crtc_index_ <= 7) {
        // Only the line compare's bit 8 stays writable in the overflow register.
        if (crtc_index_ == 7) crtc_[7] = static_cast<std::uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
        return;
    }
    crtc_[crtc_index_] = value;
}

std::uint8_t VgaDevices::port_read(std::uint16_t port, PitTime now) {
    if (crtc_port(port, 0x3D4)) return crtc_index_;
    if (crtc_port(port, 0x3D5)) return crtc_index_ < kCrtcRegisters ? crtc_[crtc_index_] : 0xFF;
    if (crtc_port(port, 0x3DA)) return input_status(now);
    switch (port) {
        case 0x3C0: return attr_index_;
        case 0x3C1: return (attr_index_ & 0x1F) < kAttributeRegisters ? attr_[attr_index_ & 0x1F] : 0xFF;
        case 0x3C2: return 0x10;  // input status 0: switch sense
        case 0x3C4: return seq_index_;
        case 0x3C5: return seq_index_ < seq_.size() ? seq_[seq_index_] : 0xFF;
        case 0x3C6: return dac_mask_;
        case 0x3C8: return dac_write_index_;
        case 0x3C9: {
            const std::uint8_t v = dac_[dac_read_index_][dac_read_component_];
            if (++dac_read_component_ == 3) {
                dac_read_component_ = 0;
                ++dac_read_index_;
            }
            return v;
        }
        case 0x3CC: return misc_;
        case 0x3CE: return gfx_index_;
        case 0x3CF: return gfx_index_ < gfx_.size() ? gfx_[gfx_index_] : 0xFF;
        default: return 0xFF;
    }
}

void VgaDevices::port_write(std::uint16_t port, std::uint8_t value, PitTime) {
    if (crtc_port(port, 0x3D4)) {
        crtc_index_ = value;
        return;
    }
    if (crtc_port(port, 0x3D5)) {
        write_crtc(value);
        return;
    }
    switch (port) {
        case 0x3C0:
            if (!attr_data_next_) {
                attr_index_ = value & 0x3F;
            } else {
                ++attr_writes_;
                if ((attr_index_ & 0x1F) < kAttributeRegisters) attr_[attr_index_ & 0x1F] = value;
            }
            attr_data_next_ = !attr_data_next_;
            break;
        case 0x3C2: misc_ = value; break;
        case 0x3C4: seq_index_ = value; break;
        case 0x3C5: if (seq_index_ < seq_.size()) seq_[seq_index_] = value; break;
        case 0x3C6: dac_mask_ = value; break;
        case 0x3C7: dac_read_index_ = value; dac_read_component_ = 0; break;
        case 0x3C8: dac_write_index_ = value; dac_write_component_ = 0; break;
        case 0x3C9:
            ++dac_writes_;
            dac_[dac_write_index_][dac_write_component_] = value & 0x3F;
            if (++dac_write_component_ == 3) {
                dac_write_component_ = 0;
                ++dac_write_index_;
            }
            break;
        case 0x3CE: gfx_index_ = value; break;
        case 0x3CF: if (gfx_index_ < gfx_.size()) gfx_[gfx_index_] = value; break;
        default: break;
    }
}

}  // namespace pc
