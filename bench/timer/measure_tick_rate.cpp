// Runs the ticker in real time on the host's monotonic clock, in a loop shaped like the tester's
// idle keyboard loop (35 requests with interrupts held, then a wait for a key or the next tick),
// and prints the tick count against the PIT's rate and the CPU time the idle loop used.
//
//   measure_tick_rate [SECONDS]      (default 600; a report line every 60 s)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "inters/ticker.h"
#include "pc/bios_timer.h"
#include "pc/code_registry.h"
#include "pc/interrupt_vectors.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/port_bus.h"
#include "host/tick_source_pacers.h"

namespace {

std::uint64_t g_ticks = 0;

struct VectorDos final : pc::SoftwareInterrupts {
    explicit VectorDos(pc::InterruptVectors& v) : vectors(v) {}
    void intr(std::uint8_t vector, pc::Regs& r) override {
        if (vector != 0x21) return;
        if (r.ah() == 0x25) vectors.set(r.al(), pc::FarPtr{r.ds, r.dx});
        if (r.ah() == 0x35) {
            const pc::FarPtr p = vectors.get(r.al());
            r.es = p.seg;
            r.bx = p.off;
        }
    }
    pc::InterruptVectors& vectors;
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

void TICK_ROUTINE() { ++g_ticks; }

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;

    pc::Clock clock;
    pc::PortBus bus(clock);
    pc::RealMemory memory;
    pc::InterruptFlag flag;
    pc::Pit pit;
    pc::Pic pic;
    bus.attach(pit, pc::Pit::kFirstPort, pc::Pit::kLastPort);
    bus.attach(pic, pc::Pic::kFirstPort, pc::Pic::kLastPort);
    pc::CodeRegistry code;
    pc::InterruptVectors vectors(memory, code);
    pc::BiosTimer bios(memory, bus, vectors, code);
    bios.install(0);
    host::HostClockPacer pacer(clock);
    pc::TickSource ticks(clock, pit, pic, vectors, flag, pacer);
    VectorDos dos(vectors);
    inters::Ticker ticker(bus, dos, code, ticks, pc::FarPtr{0x1000, 0x0100});

    int keys[2];
    if (pipe(keys) != 0) return 1;  // a key source that stays silent

    ticker.ADD_TICKER();
    const std::uint64_t t0 = g_ticks;
    const std::uint32_t tod0 = bios.time_of_day();
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    double next_report = 60.0;
    std::printf("%8s %10s %12s %8s %9s %12s %7s\n", "seconds", "ticks", "expected", "diff", "tick/s", "bios ticks",
                "cpu %");
    for (;;) {
        for (int i = 0; i < 35; ++i) pc::InterruptsHeld held(flag);  // the status poll's requests
        ticks.wait_for_key_or_tick(keys[0]);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= next_report || elapsed >= seconds) {
            const double n = double(g_ticks - t0);
            const double expected = elapsed * pc::kPitHz / inters::Ticker::kTickDivisor;
            const double cpu = 100.0 * (cpu_seconds() - cpu0) / elapsed;
            std::printf("%8.1f %10.0f %12.2f %8.2f %9.4f %12u %7.3f\n", elapsed, n, expected, n - expected,
                        n / elapsed, bios.time_of_day() - tod0, cpu);
            std::fflush(stdout);
            next_report += 60.0;
            if (elapsed >= seconds) break;
        }
    }
    ticker.REMOVE_TICKER();
    return 0;
}
