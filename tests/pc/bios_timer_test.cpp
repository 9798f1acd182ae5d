/*
 * Checks the BIOS tick handler on a simulated machine: each timer tick advances the time of day,
 * sends one acknowledgement to port 0x20 and calls the handler at vector 0x1C. The tests drive it
 * by waiting for ticks, then read the counter, memory and clock.
 */
#include <gtest/gtest.h>

#include "tests/support/timer_machine.h"

namespace {

using test_support::TimerMachine;

TEST(BiosTimer, InstallsItsHandlerAndTheUserHookStub) {
    TimerMachine m;
    EXPECT_EQ(m.vectors.get(0x08), pc::BiosTimer::kHandlerAddress);
    EXPECT_EQ(m.vectors.get(0x1C), pc::BiosTimer::kDummyIretAddress);
    // 0xFFEA0 + 5 is 0xFFEA5, so code is found by linear address, whichever segment and offset
    // pair spells it.
    EXPECT_TRUE(m.code.bound(pc::FarPtr{0xFFEA, 0x0005})) << "the same linear address";
}

TEST(BiosTimer, KeepsTheTimeOfDayAtTheStandardRateAndAcknowledges) {
    TimerMachine m;
    test_support::PortWriteCounter eoi(0x20);
    m.bus.add_observer(eoi);
    for (int i = 0; i < 91; ++i) ASSERT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kTick);  // about 5 s
    EXPECT_EQ(m.bios.time_of_day(), 91u);
    EXPECT_EQ(m.memory.read16(pc::FarPtr{0x40, 0x6C}), 91);
    EXPECT_EQ(eoi.count, 91);
    EXPECT_GE(m.clock.now(), 91u * 65536);
}

TEST(BiosTimer, RollsOverAtMidnightAndSetsTheFlag) {
    TimerMachine m;
    // Installing again sets the starting count one tick short of a full day, so a single tick
    // wraps it to 0.
    m.bios.install(pc::BiosTimer::kTicksPerDay - 1);
    EXPECT_EQ(m.memory.read8(pc::BiosTimer::kMidnightFlag), 0);
    m.ticks.wait_for_next_tick();
    EXPECT_EQ(m.bios.time_of_day(), 0u);
    EXPECT_EQ(m.memory.read8(pc::BiosTimer::kMidnightFlag), 1);
}

struct UserHook {
    int calls = 0;
    void run() { ++calls; }
};

TEST(BiosTimer, CallsWhateverHandsVector1C) {
    TimerMachine m;
    UserHook hook;
    // The hook takes the place of the stub that install left in the vector.
    m.code.bind_member<&UserHook::run>(pc::FarPtr{0x3000, 0}, hook);
    m.vectors.set(0x1C, pc::FarPtr{0x3000, 0});
    m.ticks.wait_for_next_tick();
    m.ticks.wait_for_next_tick();
    EXPECT_EQ(hook.calls, 2);
}

}  // namespace
