// Video mode save and restore, and a few EGA/VGA register helpers (module vmode). The mode goes
// through the video BIOS (INT 10h); the registers through the adapter's ports: the CRT
// controller at CRTC_PORT (index, then data at the next port), the attribute controller at
// 0x3C0 behind its input-status-reset flip-flop.
//
// Wiring: Vmode vmode(bus, bios_interrupts, memory, flag); where bios_interrupts answers
// INT 10h (the machine's software interrupts, or pc::VideoBios directly).
#pragma once
#include <cstdint>
#include <span>

#include "pc/cpu_regs.h"
#include "pc/interrupt_flag.h"
#include "pc/port_io.h"
#include "pc/real_memory.h"

namespace video {

class Vmode {
public:
    static constexpr std::uint8_t kNoMode = 0xFF;

    Vmode(pc::PortIo& ports, pc::SoftwareInterrupts& bios, const pc::RealMemory& memory, pc::InterruptFlag& flag)
        : ports_(ports), bios_(bios), memory_(memory), flag_(flag) {}

    // Saves the current BIOS mode in SAVED_MODE, then sets mode.
    void VIDMODE(std::uint8_t mode);
    // Sets SAVED_MODE again if one has been saved; otherwise does nothing at all.
    void RESMODE();
    // CRTC_PORT from the BIOS data area (0x3D4 colour, 0x3B4 monochrome); returns it.
    std::uint16_t find_crtc_adr();
    // Loads count DAC registers from first on, from 3-byte (red, green, blue) entries at table.
    void CHANGE_VGA_PAL(std::uint16_t first, std::uint16_t count, pc::FarPtr table);
    // Loads the 16 palette registers of the attribute controller.
    void change_ega_pal(std::span<const std::uint8_t, 16> table);
    // Writes one attribute controller register, interrupts held off around the flip-flop.
    void send_attr_con(std::uint8_t index, std::uint8_t value);
    // Split screen at line 80.
    void split_at();
    // The CRT controller's display start address.
    void screen_address(std::uint16_t address);
    // Bit 7 set: protect CRT controller registers 0-7 from writes; clear: unprotect.
    void crtc_protect(std::uint8_t flag);
    // Unpacks 16 two-byte entries (red in bits 0-2 of the first byte, green in bits 4-6 and blue
    // in bits 0-2 of the second) into 16 (red, green, blue) triples of DAC levels 0..63.
    static void pc1_pal(std::span<const std::uint8_t, 32> source, std::span<std::uint8_t, 48> destination);

    std::uint8_t SAVED_MODE = kNoMode;
    std::uint16_t CRTC_PORT = 0x3D4;

private:
    std::uint16_t bios_crtc_port() const;
    void crtc_write(std::uint8_t index, std::uint8_t value);

    pc::PortIo& ports_;
    pc::SoftwareInterrupts& bios_;
    const pc::RealMemory& memory_;
    pc::InterruptFlag& flag_;
};

}  // namespace video
