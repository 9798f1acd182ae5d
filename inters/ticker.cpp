#include "inters/ticker.h"

#include "pc/stop_request.h"

namespace inters {

namespace {
constexpr std::uint16_t kPitCommand = 0x43;
constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint8_t kChannel0LowHighMode3 = 0x36;
constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint8_t kNonSpecificEoi = 0x20;
}  // namespace

Ticker::Ticker(pc::PortIo& ports, pc::SoftwareInterrupts& dos, pc::CodeRegistry& code, pc::TickWait& time,
               pc::FarPtr handler_address)
    : ports_(ports), dos_(dos), code_(code), time_(time), handler_(handler_address) {
    code_.bind_member<&Ticker::TICKER_HANDLER>(handler_, *this);
}

Ticker::~Ticker() { code_.unbind(handler_); }

void Ticker::ADD_TICKER() {
    if (OLD_TIMER_VECTOR.off != 0 || OLD_TIMER_VECTOR.seg != 0) return;
    // The previous handler is saved before ours goes in, so a tick always has somewhere to go.
    pc::Regs get{};
    get.ax = 0x3500 | kTimerVector;
    dos_.intr(0x21, get);
    OLD_TIMER_VECTOR = pc::FarPtr{get.es, get.bx};

    pc::Regs set{};
    set.ax = 0x2500 | kTimerVector;
    set.ds = handler_.seg;
    set.dx = handler_.off;
    dos_.intr(0x21, set);

    SET_TIMER(kTickDivisor);
}

void Ticker::REMOVE_TICKER() {
    if (OLD_TIMER_VECTOR.off == 0 && OLD_TIMER_VECTOR.seg == 0) return;
    pc::Regs set{};
    set.ax = 0x2500 | kTimerVector;
    set.ds = OLD_TIMER_VECTOR.seg;
    set.dx = OLD_TIMER_VECTOR.off;
    dos_.intr(0x21, set);
    SET_TIMER(0);
}

void Ticker::SET_TIMER(std::uint16_t divisor) {
    TIMER_DIVISOR = divisor;
    // Each bus cycle is already a microsecond, longer than the timer's recovery time.
    ports_.out8(kPitCommand, kChannel0LowHighMode3);
    ports_.out8(kPitChannel0, static_cast<std::uint8_t>(divisor & 0xFF));
    ports_.out8(kPitChannel0, static_cast<std::uint8_t>(divisor >> 8));
}

void Ticker::TICKER_HANDLER() {
    TICK_ROUTINE();
    ++TICKS;
    if (TIMER_DIVISOR != 0) {
        const std::uint32_t sum = std::uint32_t{DIVISOR_SUM} + TIMER_DIVISOR;
        DIVISOR_SUM = static_cast<std::uint16_t>(sum);
        if (sum <= 0xFFFF) {
            ports_.out8(kPicCommand, kNonSpecificEoi);
            return;
        }
    }
    // A standard tick is due: an interrupt-style call of the previous handler, which sends the
    // controller its EOI. The flags it pushes hold IF clear, and its IRET leaves them so.
    code_.call(OLD_TIMER_VECTOR);
}

void Ticker::WAIT_TICK() {
    const std::uint16_t first = TICKS;
    while (TICKS == first) {
        // A pending stop request holds every tick back: it ends the program instead.
        if (time_.wait_for_next_tick() == pc::Wake::kSignal) pc::stop_request::check();
    }
}

}  // namespace inters
