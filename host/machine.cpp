#include "host/machine.h"

#include "host/signals.h"

namespace host {
namespace {

constexpr std::uint8_t kDosVector = 0x21;
constexpr std::uint8_t kVideoVector = 0x10;
constexpr std::uint8_t kTimerVector = 0x08;

dos::DosOptions dos_options(const MachineConfig& config) {
    dos::DosOptions o;
    o.memory_kb = config.memory_kb;
    o.drive_c = config.drive_c;
    return o;
}

}  // namespace

Machine::Machine(pc::ConsoleIo& console, MachineConfig config)
    : dos(memory, console, dos_options(config)), config_(std::move(config)) {
    bus.attach(pit, pc::Pit::kFirstPort, pc::Pit::kLastPort);
    bus.attach(pic, pc::Pic::kFirstPort, pc::Pic::kLastPort);
    bus.attach(vga, pc::VgaDevices::kFirstPort, pc::VgaDevices::kLastPort);
    if (config_.board) chip.attach(bus);
    video_bios.install();
    bios_timer.install(pc::BiosTimer::ticks_since_midnight_now());
    pc::ClockPacer* pacer = nullptr;
    if (config_.pacer) pacer = &config_.pacer(clock, chip);
    else if (config_.real_time) pacer = &host_pacer_.emplace(clock);
    else pacer = &virtual_pacer_.emplace();
    ticks_ = std::make_unique<pc::TickSource>(clock, pit, pic, vectors, flag, *pacer);
}

Machine::~Machine() = default;

std::uint64_t Machine::program_ticks() const {
    return taken_over_ ? ticks_->ticks_delivered() - takeover_ticks_ : 0;
}

pc::TickWait& Machine::tick_wait() { return *ticks_; }

void Machine::intr(std::uint8_t vector, pc::Regs& regs) {
    if (vector == kDosVector) int21(regs);
    else if (vector == kVideoVector) video_bios.int10(regs);
    ticks_->poll();
}

void Machine::int21(pc::Regs& regs) {
    const std::uint8_t function = regs.ah();
    if (function == 0x25 && regs.al() == kTimerVector && !taken_over_) {
        taken_over_ = true;
        takeover_ticks_ = ticks_->ticks_delivered();
        takeover_host_time_ = std::chrono::steady_clock::now();
    }
    const bool direct_input = function == 0x06 && regs.dl() == 0xFF;
    if (direct_input) host_signals::check();
    dos.int21(regs);
    if (direct_input && regs.zero) {
        // No key: the keyboard loop's idle moment. Let time pass up to the next tick or key.
        const pc::Wake woke = ticks_->wait_for_key_or_tick(config_.key_fd());
        if (woke == pc::Wake::kSignal || woke == pc::Wake::kNever) host_signals::check();
    }
}

}  // namespace host
