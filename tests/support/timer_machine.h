// The timer's part of a PC for tests: bus, memory, flag, PIT, PIC, vectors, the BIOS timer
// handler, tick delivery on a virtual clock, and a DOS that answers the vector functions.
#pragma once
#include <cstdint>

#include "pc/bios_timer.h"
#include "pc/code_registry.h"
#include "pc/cpu_regs.h"
#include "pc/interrupt_flag.h"
#include "pc/interrupt_vectors.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/port_bus.h"
#include "pc/real_memory.h"
#include "pc/tick_source.h"
#include "host/tick_source_pacers.h"

namespace test_support {

// INT 21h functions 25h and 35h over the vector table; counts every call.
struct VectorDos final : pc::SoftwareInterrupts {
    explicit VectorDos(pc::InterruptVectors& v) : vectors(v) {}
    void intr(std::uint8_t vector, pc::Regs& r) override {
        if (vector != 0x21) return;
        ++calls;
        if (r.ah() == 0x25) vectors.set(r.al(), pc::FarPtr{r.ds, r.dx});
        if (r.ah() == 0x35) {
            const pc::FarPtr p = vectors.get(r.al());
            r.es = p.seg;
            r.bx = p.off;
        }
    }
    pc::InterruptVectors& vectors;
    int calls = 0;
};

// Counts writes to one port.
struct PortWriteCounter final : pc::PortWriteObserver {
    explicit PortWriteCounter(std::uint16_t p) : port(p) {}
    void on_port_write(std::uint16_t at, std::uint8_t, pc::PitTime) override { count += at == port; }
    std::uint16_t port;
    int count = 0;
};

struct TimerMachine {
    TimerMachine() {
        bus.attach(pit, pc::Pit::kFirstPort, pc::Pit::kLastPort);
        bus.attach(pic, pc::Pic::kFirstPort, pc::Pic::kLastPort);
        bios.install(0);
    }
    // Programs channel 0 as SET_TIMER does.
    void program_pit(std::uint16_t divisor) {
        bus.out8(0x43, 0x36);
        bus.out8(0x40, static_cast<std::uint8_t>(divisor));
        bus.out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
    }

    pc::Clock clock;
    pc::PortBus bus{clock};
    pc::RealMemory memory;
    pc::InterruptFlag flag;
    pc::Pit pit;
    pc::Pic pic;
    pc::CodeRegistry code;
    pc::InterruptVectors vectors{memory, code};
    pc::BiosTimer bios{memory, bus, vectors, code};
    host::VirtualPacer pacer;
    pc::TickSource ticks{clock, pit, pic, vectors, flag, pacer};
    VectorDos dos{vectors};
};

}  // namespace test_support
