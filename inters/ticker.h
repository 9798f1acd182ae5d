// The timer ticker: takes over the timer interrupt (IRQ 0, vector 8), runs channel 0 of the
// interval timer at 1,193,182 / 23864 = 49.9992 Hz, calls the application's TICK_ROUTINE on
// every tick, and passes 23864 of every 65536 ticks on to the handler that was there before, so
// that the BIOS time of day keeps its pace at the standard 18.2 Hz.
//
// It reaches the machine as a DOS program does: the timer and the interrupt controller through
// ports (0x40, 0x43, 0x20), the vector through DOS functions 25h/35h (INT 21h), and the previous
// handler by a far call to the address vector 8 held. Its own handler lives at a far address in
// the program's code segment, given at construction and bound in the code registry.
//
// Wiring: Ticker ticker(bus, dos_and_bios, code, tick_source, FarPtr{code_segment, offset});
// The application defines TICK_ROUTINE (below); nothing registers it at run time.
#pragma once
#include <cstdint>

#include "pc/code_registry.h"
#include "pc/cpu_regs.h"
#include "pc/port_io.h"
#include "pc/tick_source.h"

// Supplied by the application and bound when the program is linked: called once on every timer
// tick while the ticker is installed, from the interrupt, with the interrupt flag held, before
// TICKS changes and before the tick is acknowledged or passed on.
void TICK_ROUTINE();

namespace inters {

class Ticker {
public:
    static constexpr std::uint16_t kTickDivisor = 0x5D38;  // 23864: 49.9992 Hz
    static constexpr std::uint8_t kTimerVector = 0x08;

    Ticker(pc::PortIo& ports, pc::SoftwareInterrupts& dos, pc::CodeRegistry& code, pc::TickWait& time,
           pc::FarPtr handler_address);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Installs TICKER_HANDLER and the 50 Hz rate, unless a previous handler has been saved.
    void ADD_TICKER();
    // Puts the saved handler and the standard rate back, if a handler has been saved.
    void REMOVE_TICKER();
    // Records the divisor (0 = 65536) and programs timer channel 0 with it in mode 3.
    void SET_TIMER(std::uint16_t divisor);
    // Entered by the timer interrupt only.
    void TICKER_HANDLER();
    // Returns once TICKS has changed. Waits for ever unless the ticker is installed and
    // interrupts are enabled.
    void WAIT_TICK();

    pc::FarPtr handler_address() const { return handler_; }

    // The ticker's state, shared with the application as whole 16-bit words.
    std::uint16_t TICKS = 0;
    std::uint16_t DIVISOR_SUM = 0;
    std::uint16_t TIMER_DIVISOR = kTickDivisor;
    pc::FarPtr OLD_TIMER_VECTOR{};

private:
    pc::PortIo& ports_;
    pc::SoftwareInterrupts& dos_;
    pc::CodeRegistry& code_;
    pc::TickWait& time_;
    pc::FarPtr handler_;
};

}  // namespace inters
