// The video BIOS (INT 10h) as far as programs of this kind use it: get and set the mode
// (functions 0Fh, 00h) and the DAC registers (function 10h: 10h set one, 12h set a block,
// 15h read one, 17h read a block). Mode sets keep the BIOS data area up to date (mode 0040:0049,
// columns 0040:004A, CRT controller port 0040:0063, page 0040:0062, rows 0040:0084) and select
// colour or monochrome addressing on the adapter; the DAC functions go to the adapter's ports.
// The host's terminal keeps its own mode: nothing here draws.
//
// Wiring: VideoBios bios(memory, bus); bios.install(); the machine routes INT 10h to
// bios.int10(regs) (or uses it as the SoftwareInterrupts it implements).
#pragma once
#include <cstdint>

#include "pc/cpu_regs.h"
#include "pc/port_io.h"
#include "pc/real_memory.h"

namespace pc {

class VideoBios final : public SoftwareInterrupts {
public:
    static constexpr FarPtr kMode{0x40, 0x49};
    static constexpr FarPtr kColumns{0x40, 0x4A};
    static constexpr FarPtr kPage{0x40, 0x62};
    static constexpr FarPtr kCrtcPort{0x40, 0x63};
    static constexpr FarPtr kRows{0x40, 0x84};

    VideoBios(RealMemory& memory, PortIo& ports) : memory_(memory), ports_(ports) {}

    // Power-on state: 80x25 colour text (mode 3), or monochrome (mode 7).
    void install(bool monochrome = false);

    void int10(Regs& regs);
    // Answers vector 0x10 only.
    void intr(std::uint8_t vector, Regs& regs) override {
        if (vector == 0x10) int10(regs);
    }

    std::uint32_t calls() const { return calls_; }
    std::uint32_t mode_sets() const { return mode_sets_; }
    const Regs& last_call() const { return last_; }  // registers as the caller loaded them

private:
    void set_mode(std::uint8_t mode);

    RealMemory& memory_;
    PortIo& ports_;
    std::uint32_t calls_ = 0, mode_sets_ = 0;
    Regs last_{};
};

}  // namespace pc
