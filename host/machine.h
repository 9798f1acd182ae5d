// The host PC, put together: real-mode memory, the port bus with the timer, the interrupt
// controller, the VGA registers and (unless left out) the FM chip at 0x388, the interrupt
// vectors with the BIOS timer and video BIOS behind them, DOS over host files and the console,
// and the delivery of timer interrupts on either a virtual or the host's clock.
//
// The machine is also the program's INT n: software interrupts go to DOS (21h) or the video
// BIOS (10h), and every one of them is a point where due timer ticks are taken. A direct console
// input that finds no key lets time pass until the next tick or key, so a program polling the
// keyboard neither spins nor, on the virtual clock, waits at all.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "opl/ym3812.h"
#include "pc/bios_timer.h"
#include "pc/clock.h"
#include "pc/code_registry.h"
#include "pc/console_io.h"
#include "pc/cpu_regs.h"
#include "dos/dos.h"
#include "pc/interrupt_flag.h"
#include "pc/interrupt_vectors.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/port_bus.h"
#include "pc/real_memory.h"
#include "pc/tick_source.h"
#include "host/tick_source_pacers.h"
#include "pc/vga_devices.h"
#include "pc/video_bios.h"

namespace host {

struct MachineConfig {
    bool board = true;        // the FM chip on the bus
    bool real_time = false;   // host clock; otherwise a virtual clock as fast as can be
    unsigned memory_kb = 640; // conventional memory
    std::filesystem::path drive_c = std::filesystem::current_path();
    // The descriptor a real-time wait watches for key presses (-1: none), asked afresh for
    // every wait since a console may lose its input.
    std::function<int()> key_fd = [] { return -1; };
    // When set, supplies the clock's pacer in place of the two above (the host's sound: the
    // audio device's demand); what it returns must outlive the machine.
    std::function<pc::ClockPacer&(pc::Clock&, opl::Ym3812&)> pacer;
};

class Machine final : public pc::SoftwareInterrupts {
public:
    Machine(pc::ConsoleIo& console, MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void intr(std::uint8_t vector, pc::Regs& regs) override;

    // Timer interrupts since the program first set the timer vector (0 before): the clock of
    // key scripts and register traces.
    std::uint64_t program_ticks() const;
    // Host monotonic time at that takeover (for measurements of the tick rate).
    std::chrono::steady_clock::time_point takeover_host_time() const { return takeover_host_time_; }
    bool board_present() const { return config_.board; }
    // How the foreground lets time pass (the ticker's WAIT_TICK waits through it).
    pc::TickWait& tick_wait();

    pc::Clock clock;
    pc::PortBus bus{clock};
    pc::RealMemory memory;
    pc::InterruptFlag flag;
    pc::CodeRegistry code;
    pc::InterruptVectors vectors{memory, code};
    pc::Pit pit;
    pc::Pic pic;
    pc::VgaDevices vga;
    opl::Ym3812 chip;
    pc::BiosTimer bios_timer{memory, bus, vectors, code};
    pc::VideoBios video_bios{memory, bus};
    dos::Dos dos;

private:
    void int21(pc::Regs& regs);

    MachineConfig config_;
    std::optional<VirtualPacer> virtual_pacer_;
    std::optional<HostClockPacer> host_pacer_;
    std::unique_ptr<pc::TickSource> ticks_;
    bool taken_over_ = false;
    std::uint64_t takeover_ticks_ = 0;
    std::chrono::steady_clock::time_point takeover_host_time_{};
};

}  // namespace host
