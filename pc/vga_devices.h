// The VGA adapter's registers on the port bus (0x3B0-0x3DF), kept as state and counted so that
// tests and tools can see what was asked of them; nothing is drawn: the host's terminal keeps
// its own mode.
//
//   CRT controller   index 0x3D4, data 0x3D5 (0x3B4/0x3B5 while the misc output register selects
//                    monochrome addressing); registers 0-7 ignore writes while bit 7 of
//                    register 0x11 is set, except bit 4 of register 7 (line compare bit 8).
//   input status 1   0x3DA (0x3BA): reading it puts the attribute flip-flop in its index state;
//                    bit 3 is vertical retrace, bit 0 display disabled, at 70 frames a second.
//   attribute ctl    0x3C0 index (bit 5 palette address source) then data, 0x3C1 data read.
//   misc output      written at 0x3C2, read at 0x3CC.
//   sequencer        0x3C4/0x3C5; graphics controller 0x3CE/0x3CF.
//   DAC              0x3C6 mask, 0x3C7 read index, 0x3C8 write index, 0x3C9 data: red, green,
//                    blue of one register, then the next.
//
// Wiring: VgaDevices vga; bus.attach(vga, VgaDevices::kFirstPort, VgaDevices::kLastPort);
#pragma once
#include <array>
#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

class VgaDevices final : public PortDevice {
public:
    static constexpr std::uint16_t kFirstPort = 0x3B0;
    static constexpr std::uint16_t kLastPort = 0x3DF;
    static constexpr std::size_t kCrtcRegisters = 0x19;
    static constexpr std::size_t kAttributeRegisters = 0x15;

    VgaDevices();

    std::uint8_t port_read(std::uint16_t port, PitTime now) override;
    void port_write(std::uint16_t port, std::uint8_t value, PitTime now) override;

    std::uint8_t crtc(std::size_t index) const { return crtc_[index]; }
    std::uint8_t attribute(std::size_t index) const { return attr_[index]; }
    // The last index written to 0x3C0, with its palette address source bit.
    std::uint8_t attribute_index() const { return attr_index_; }
    bool attribute_expects_index() const { return !attr_data_next_; }
    std::array<std::uint8_t, 3> dac(std::size_t index) const { return dac_[index]; }
    std::uint8_t misc_output() const { return misc_; }
    bool colour_addressing() const { return misc_ & 1; }

    // Register writes that reached each unit (CRTC data writes count even when protected).
    std::uint32_t crtc_writes() const { return crtc_writes_; }
    std::uint32_t attribute_writes() const { return attr_writes_; }
    std::uint32_t dac_writes() const { return dac_writes_; }
    std::uint32_t status_reads() const { return status_reads_; }

    // Sets a CRTC register as a mode set would, bypassing the protection (the BIOS, tests).
    void load_crtc(std::size_t index, std::uint8_t value) { crtc_[index] = value; }

private:
    bool crtc_port(std::uint16_t port, std::uint16_t colour_port) const {
        return port == (colour_addressing() ? colour_port : colour_port - 0x20);
    }
    void write_crtc(std::uint8_t value);
    std::uint8_t input_status(PitTime now);

    std::array<std::uint8_t, kCrtcRegisters> crtc_{};
    std::uint8_t crtc_index_ = 0;
    std::array<std::uint8_t, kAttributeRegisters> attr_{};
    std::uint8_t attr_index_ = 0;
    bool attr_data_next_ = false;
    std::array<std::uint8_t, 5> seq_{};
    std::uint8_t seq_index_ = 0;
    std::array<std::uint8_t, 9> gfx_{};
    std::uint8_t gfx_index_ = 0;
    std::uint8_t misc_ = 0x67;
    std::array<std::array<std::uint8_t, 3>, 256> dac_{};
    std::uint8_t dac_mask_ = 0xFF;
    std::uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
    std::uint8_t dac_write_component_ = 0, dac_read_component_ = 0;
    std::uint32_t crtc_writes_ = 0, attr_writes_ = 0, dac_writes_ = 0, status_reads_ = 0;
};

}  // namespace pc
