#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <vector>

#include "host/tick_source_pacers.h"
#include "tests/support/timer_machine.h"

namespace {

using test_support::TimerMachine;

constexpr pc::FarPtr kProbeHandler{0x2000, 0x0010};

// A vector-8 handler that notes when it ran and whether the flag was held, and acknowledges.
struct Probe {
    TimerMachine& m;
    bool send_eoi = true;
    std::vector<pc::PitTime> times;
    bool always_held = true;

    explicit Probe(TimerMachine& machine) : m(machine) {
        m.code.bind_member<&Probe::handler>(kProbeHandler, *this);
        m.vectors.set(0x08, kProbeHandler);
    }
    void handler() {
        times.push_back(m.clock.now());
        always_held = always_held && !m.flag.enabled();
        if (send_eoi) m.bus.out8(0x20, 0x20);
    }
};

TEST(TickDelivery, VirtualClockDeliversTicksAtTheirExactPitTimesInOrder) {
    TimerMachine m;
    Probe probe(m);
    m.program_pit(23864);
    const pc::PitTime loaded = m.clock.now();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kTick);
    ASSERT_EQ(probe.times.size(), 100u);
    for (std::size_t k = 0; k < probe.times.size(); ++k) EXPECT_EQ(probe.times[k], loaded + (k + 1) * 23864);
    EXPECT_TRUE(probe.always_held) << "the handler runs with the interrupt flag held";
    EXPECT_TRUE(m.flag.enabled()) << "and IRET gives it back";
    EXPECT_EQ(m.ticks.ticks_delivered(), 100u);
}

TEST(TickDelivery, TickHeldOffWhileTheFlagIsHeldComesOnRelease) {
    TimerMachine m;
    Probe probe(m);
    m.program_pit(1000);
    m.flag.disable();
    m.clock.advance(1500);
    m.ticks.poll();
    EXPECT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kNever) << "nothing can come while we hold it";
    EXPECT_TRUE(probe.times.empty());
    m.flag.enable();
    ASSERT_EQ(probe.times.size(), 1u);
    EXPECT_EQ(probe.times[0], m.clock.now() - 1) << "delivered at the release (plus its EOI cycle)";
}

TEST(TickDelivery, LateTicksAreAllDeliveredNotLost) {
    TimerMachine m;
    Probe probe(m);
    m.program_pit(1000);
    {
        pc::InterruptsHeld held(m.flag);
        m.clock.advance(10'500);
    }
    EXPECT_EQ(probe.times.size(), 10u);
}

TEST(TickDelivery, NoEoiMeansNoFurtherTimerInterrupt) {
    TimerMachine m;
    Probe probe(m);
    probe.send_eoi = false;
    m.program_pit(1000);
    EXPECT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kTick);
    EXPECT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kNever);
    m.clock.advance(5000);
    m.ticks.poll();
    EXPECT_EQ(probe.times.size(), 1u);
    m.bus.out8(0x20, 0x20);  // the one request that waited is taken at once
    m.ticks.poll();
    EXPECT_EQ(probe.times.size(), 2u);
}

TEST(TickDelivery, MaskedTimerLineDeliversNothing) {
    TimerMachine m;
    Probe probe(m);
    m.bus.out8(0x21, 0x01);
    EXPECT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kNever);
    EXPECT_TRUE(probe.times.empty());
}

TEST(TickDelivery, ReadableKeySourceWinsOverTheNextTick) {
    TimerMachine m;
    Probe probe(m);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(m.ticks.wait_for_key_or_tick(fds[0]), pc::Wake::kTick);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    EXPECT_EQ(m.ticks.wait_for_key_or_tick(fds[0]), pc::Wake::kKey);
    EXPECT_EQ(probe.times.size(), 1u);
    close(fds[0]);
    close(fds[1]);
}

TEST(TickDelivery, HostClockPacesTicksInRealTime) {
    TimerMachine m;
    Probe probe(m);
    host::HostClockPacer host(m.clock);
    pc::TickSource real(m.clock, m.pit, m.pic, m.vectors, m.flag, host);
    m.program_pit(11932);  // 100 Hz
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(real.wait_for_key_or_tick(fds[0]), pc::Wake::kTick);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(49));
    // 50 ms of ticks; the bound above only catches a wait that never ends, not a busy host.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_GE(probe.times.size(), 5u) << "a host that woke late catches up";
    EXPECT_LE(probe.times.size(), 5u + static_cast<std::size_t>((elapsed - std::chrono::milliseconds(50)) /
                                                                 std::chrono::milliseconds(10)) + 1);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
