// Delivery of the timer interrupt to the program.
//
// There is one thread of control, as on the PC. The timer interrupt is taken at the
// foreground's safe points: whenever it releases the interrupt flag (InterruptFlag's release
// hook), whenever it waits (wait_for_next_tick, wait_for_key_or_tick), and whenever the machine
// calls poll() (on every software interrupt, say). At each of them every tick that has fallen
// due by the clock is delivered, in order: the timer's edge goes to the controller, the
// controller raises the line, and if the flag is free the CPU takes the interrupt: the flag is
// held for the handler at the vector (as the CPU clears IF on entry) and given back after it
// (IRET). A tick that falls while the flag is held waits and is delivered when it is released.
//
// How the clock moves while the foreground waits is the pacer's business (ClockPacer): a
// virtual clock jumps to the next edge, as fast as the computer can; a host clock follows the
// monotonic clock, so ticks come at the PIT's rate with no drift; later, the audio device's
// demand can drive it. The tick schedule itself is always the timer's, a function of PIT time.
//
// Wiring, in a machine that owns clock, bus, memory, flag:
//     Pit pit; Pic pic;  bus.attach(pit, 0x40, 0x43); bus.attach(pic, 0x20, 0x21);
//     CodeRegistry code; InterruptVectors vectors(memory, code);
//     BiosTimer bios(memory, bus, vectors, code); bios.install(...);
//     VirtualPacer pacer;   (or HostClockPacer pacer(clock);)
//     TickSource ticks(clock, pit, pic, vectors, flag, pacer);   // takes the flag's release hook
// and hands `ticks` (as TickWait&) to whatever waits: the ticker's WAIT_TICK, the console's
// direct input.
#pragma once
#include <cstdint>

#include "pc/clock.h"
#include "pc/interrupt_flag.h"
#include "pc/interrupt_vectors.h"
#include "pc/pic.h"
#include "pc/pit.h"

namespace pc {

enum class Wake {
    kTick,    // a timer interrupt has been delivered
    kKey,     // the key source is readable
    kSignal,  // a stop request is pending (stop_request::pending())
    kNever,   // nothing can come: the caller holds the flag, or the timer's line is blocked
};

// What the foreground uses to let time pass.
class TickWait {
public:
    // A safe point: brings the clock up to the present and delivers every tick due by then.
    virtual void poll() = 0;
    // Returns once at least one timer interrupt has been delivered (kTick), or kSignal when a
    // stop request is pending (stop_request::pending()), or kNever when none can come.
    virtual Wake wait_for_next_tick() = 0;
    // As wait_for_next_tick, but returns kKey as soon as key_fd is readable (key_fd < 0: no
    // key source). The idle keyboard loop's wait: no spinning.
    virtual Wake wait_for_key_or_tick(int key_fd) = 0;
    // Timer interrupts delivered so far.
    virtual std::uint64_t ticks_delivered() const = 0;

protected:
    ~TickWait() = default;
};

// How the clock moves while the foreground waits.
class ClockPacer {
public:
    // Brings the clock up to the present (a virtual clock is always there).
    virtual void catch_up(Clock& clock) = 0;
    // Lets time pass until PIT time t (kNever: for as long as it takes) or until key_fd is
    // readable; leaves the clock at the present. Returns kTick when t was reached, kSignal as
    // soon as a stop request is pending (a wait that blocks also watches stop_request::wake_fd()).
    virtual Wake wait_until(Clock& clock, PitTime t, int key_fd) = 0;

protected:
    ~ClockPacer() = default;
};

class TickSource final : public TickWait {
public:
    TickSource(Clock& clock, Pit& pit, Pic& pic, InterruptVectors& vectors, InterruptFlag& flag,
               ClockPacer& pacer);
    ~TickSource();
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    void poll() override;
    Wake wait_for_next_tick() override { return wait(-1); }
    Wake wait_for_key_or_tick(int key_fd) override { return wait(key_fd); }
    std::uint64_t ticks_delivered() const override { return delivered_; }

    // Interrupts whose vector led to no routine (the handler was never bound).
    std::uint64_t lost_to_unbound_vectors() const { return unbound_; }

private:
    static void on_release(void* self) { static_cast<TickSource*>(self)->deliver_due(); }
    void deliver_due();
    Wake wait(int key_fd);
    // When the next interrupt could be taken, kNever if none can come without the foreground.
    PitTime next_event() const;

    Clock& clock_;
    Pit& pit_;
    Pic& pic_;
    InterruptVectors& vectors_;
    InterruptFlag& flag_;
    ClockPacer& pacer_;
    bool delivering_ = false;
    std::uint64_t delivered_ = 0;
    std::uint64_t unbound_ = 0;
};

}  // namespace pc
