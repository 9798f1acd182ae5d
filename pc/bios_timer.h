// The BIOS's timer interrupt handler (vector 8, in ROM at F000:FEA5): it counts the time of day
// in the BIOS data area, a double word at 0040:006C of ticks since midnight (1,573,040 a day at
// the standard 18.2065 Hz), rolls it over at midnight setting the flag byte at 0040:0070, calls
// the user timer hook (INT 1Ch, an IRET in ROM at F000:FF53 until someone takes it), and sends
// the controller its end-of-interrupt. It is what a program finds in vector 8 and chains to.
//
// Wiring: construct it over the machine's memory, bus, vectors and code registry, then install()
// once at power-on; it binds its routines and points vectors 8 and 1Ch at them.
#pragma once
#include <cstdint>

#include "pc/code_registry.h"
#include "pc/interrupt_vectors.h"
#include "pc/port_io.h"
#include "pc/real_memory.h"

namespace pc {

class BiosTimer {
public:
    static constexpr FarPtr kHandlerAddress{0xF000, 0xFEA5};
    static constexpr FarPtr kDummyIretAddress{0xF000, 0xFF53};
    static constexpr FarPtr kTimeOfDay{0x0040, 0x006C};
    static constexpr FarPtr kMidnightFlag{0x0040, 0x0070};
    static constexpr std::uint32_t kTicksPerDay = 0x1800B0;

    BiosTimer(RealMemory& memory, PortIo& ports, InterruptVectors& vectors, CodeRegistry& code)
        : memory_(memory), ports_(ports), vectors_(vectors), code_(code) {}
    ~BiosTimer();
    BiosTimer(const BiosTimer&) = delete;
    BiosTimer& operator=(const BiosTimer&) = delete;

    // Binds the handler and the IRET stub, sets vectors 8 and 1Ch, and starts the count at
    // ticks_since_midnight (see ticks_since_midnight_now()).
    bool install(std::uint32_t ticks_since_midnight);

    // The handler itself (what vector 8 points at after install).
    void timer_interrupt();

    std::uint32_t time_of_day() const;
    // Ticks that have reached the handler since install.
    std::uint64_t calls() const { return calls_; }

    // The host's local time of day in BIOS ticks, to start the count as the PC's clock would.
    static std::uint32_t ticks_since_midnight_now();

private:
    RealMemory& memory_;
    PortIo& ports_;
    InterruptVectors& vectors_;
    CodeRegistry& code_;
    bool installed_ = false;
    std::uint64_t calls_ = 0;
};

}  // namespace pc
