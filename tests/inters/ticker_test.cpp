/*
 * Checks the Ticker, which speeds up the PIT, takes over timer vector 8 and still passes enough
 * ticks to the BIOS handler to keep its clock right. The tests run on a simulated machine whose
 * clock moves only as they wait or advance it, so tick counts and times are exact. The hook run by
 * TICK_ROUTINE lets a test look at the machine in the middle of a tick. ADD_TICKER has to come
 * first, since it installs the handler and sets the faster rate.
 */
#include "inters/ticker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/inters/tick_probe.h"
#include "tests/support/timer_machine.h"

namespace {

using test_support::TimerMachine;

constexpr pc::FarPtr kTickerAddress{0x1234, 0x0200};

struct TickerTest : ::testing::Test {
    TimerMachine m;
    inters::Ticker ticker{m.bus, m.dos, m.code, m.ticks, kTickerAddress};
    // The hook is global and its context points to objects local to a test, so it must not outlive
    // the test.
    void TearDown() override { inters_test::set_tick_hook(nullptr, nullptr); }
};

// Records, for each tick, whether the BIOS handler received it.
struct ChainRecorder {
    TimerMachine& m;
    std::uint64_t bios_calls_before = 0;
    std::vector<int> passed_on;  // 1-based tick numbers
    int tick = 0;
    // Runs from the hook, before the tick can reach the BIOS; after() runs once the tick is over,
    // so a changed call count means that it was passed on.
    void before() { bios_calls_before = m.bios.calls(); }
    void after() {
        ++tick;
        if (m.bios.calls() != bios_calls_before) passed_on.push_back(tick);
    }
};

TEST_F(TickerTest, PassesOnTheThirdSixthNinthEleventhTicksAnd23864Of65536) {
    ticker.ADD_TICKER();
    ChainRecorder rec{m, 0, {}, 0};
    inters_test::set_tick_hook([](void* r) { static_cast<ChainRecorder*>(r)->before(); }, &rec);
    test_support::PortWriteCounter eoi(0x20);
    m.bus.add_observer(eoi);
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(m.ticks.wait_for_next_tick(), pc::Wake::kTick);
        rec.after();
    }
    ASSERT_GE(rec.passed_on.size(), 8u);
    // The expected ticks are those where a 16-bit sum that grows by 23864 carries. Three ticks
    // make 71592, which carries and leaves 6056; the remainders at ticks 6 and 9 are 12112 and
    // 18168, so at tick 11 two more steps are enough: 18168 + 47728 = 65896.
    EXPECT_EQ(std::vector<int>(rec.passed_on.begin(), rec.passed_on.begin() + 8),
              (std::vector<int>{3, 6, 9, 11, 14, 17, 20, 22}));
    EXPECT_EQ(rec.passed_on.size(), 23864u);
    // 65536 ticks of 23864 PIT clocks last as long as 23864 ticks of the BIOS's own 65536, so the
    // time of day neither gains nor loses.
    EXPECT_EQ(m.bios.time_of_day(), 23864u);
    EXPECT_EQ(eoi.count, 65536) << "every tick acknowledged exactly once, by one handler or the other";
    EXPECT_EQ(ticker.TICKS, 0) << "65536 ticks wrap the count";
    EXPECT_EQ(ticker.DIVISOR_SUM, 0);
}

TEST_F(TickerTest, TicksArriveAtThePitRateOfTheTickDivisor) {
    struct Times {
        TimerMachine& m;
        std::vector<pc::PitTime> at;
    } times{m, {}};
    inters_test::set_tick_hook([](void* t) { auto& s = *static_cast<Times*>(t); s.at.push_back(s.m.clock.now()); },
                              &times);
    ticker.ADD_TICKER();
    for (int i = 0; i < 50; ++i) ticker.WAIT_TICK();
    // Stops here if ticks are missing, since the loop below compares neighbours and would pass on
    // an empty list.
    ASSERT_EQ(times.at.size(), 50u);
    for (std::size_t k = 1; k < times.at.size(); ++k) EXPECT_EQ(times.at[k] - times.at[k - 1], 23864u);
    EXPECT_EQ(m.pit.period(), 23864u);
}

TEST_F(TickerTest, TickRoutineRunsFirstWithTheFlagHeldAndSeesThePreviousCount) {
    struct Seen {
        TickerTest& t;
        std::vector<std::uint16_t> ticks;
        bool held = true;
    } seen{*this, {}};
    inters_test::set_tick_hook(
        [](void* s) {
            auto& x = *static_cast<Seen*>(s);
            x.ticks.push_back(x.t.ticker.TICKS);
            // Combined with the earlier value, so one tick with the flag enabled is enough to fail
            // the test.
            x.held = x.held && !x.t.m.flag.enabled();
        },
        &seen);
    ticker.ADD_TICKER();
    // Starting two below the wrap makes the second wait end on a count of 0, which a test for a
    // larger count would miss.
    ticker.TICKS = 65534;
    ticker.WAIT_TICK();
    ticker.WAIT_TICK();
    EXPECT_EQ(ticker.TICKS, 0) << "wraps, and WAIT_TICK returns on the wrap";
    ticker.WAIT_TICK();
    EXPECT_EQ(seen.ticks, (std::vector<std::uint16_t>{65534, 65535, 0}));
    EXPECT_TRUE(seen.held);
}

TEST_F(TickerTest, DivisorZeroPassesEveryTickOnAndNeverAcknowledgesItself) {
    ticker.ADD_TICKER();
    // A PIT count of 0 means 65536, the BIOS's own period, so every tick is due to the BIOS, which
    // also sends the EOI.
    ticker.SET_TIMER(0);
    EXPECT_EQ(m.pit.period(), 65536u);
    test_support::PortWriteCounter eoi(0x20);
    m.bus.add_observer(eoi);
    const std::uint64_t before = m.bios.calls();
    for (int i = 0; i < 20; ++i) ticker.WAIT_TICK();
    EXPECT_EQ(m.bios.calls() - before, 20u);
    EXPECT_EQ(eoi.count, 20) << "only the BIOS's own EOIs";
}

TEST_F(TickerTest, HeldTickReachesTheTickerWhenTheFlagIsReleased) {
    // The call count runs on across tests, so the starting value is kept for comparison.
    ticker.ADD_TICKER();
    const int calls = inters_test::tick_routine_calls();
    {
        pc::InterruptsHeld held(m.flag);
        // Ten clocks more than one period make exactly one tick due. Polling does not deliver it
        // while the flag is held; the end of the scope does.
        m.clock.advance(23864 + 10);
        m.ticks.poll();
        EXPECT_EQ(inters_test::tick_routine_calls(), calls);
    }
    EXPECT_EQ(inters_test::tick_routine_calls(), calls + 1);
    EXPECT_EQ(ticker.TICKS, 1);
}

// The install/remove state table: after each sequence, what vector 8, the timer and the saved
// vector hold, and how many port writes the last step made.
TEST_F(TickerTest, InstallAndRemoveFollowTheStateTable) {
    const pc::FarPtr bios = pc::BiosTimer::kHandlerAddress;
    struct Case {
        std::string steps;  // a = ADD_TICKER, r = REMOVE_TICKER
        pc::FarPtr vector;
        std::uint32_t period;
        pc::FarPtr saved;
        std::uint16_t divisor;
    };
    // The saved vector stays set after a removal, and that makes a later ADD_TICKER do nothing:
    // ara ends just like ar, with the BIOS vector and divisor 0.
    const Case cases[] = {
        {"", bios, 65536, {}, 0x5D38},
        {"r", bios, 65536, {}, 0x5D38},
        {"a", kTickerAddress, 23864, bios, 0x5D38},
        {"aa", kTickerAddress, 23864, bios, 0x5D38},
        {"ar", bios, 65536, bios, 0},
        {"ara", bios, 65536, bios, 0},
        {"arr", bios, 65536, bios, 0},
    };
    for (const Case& c : cases) {
        TimerMachine fresh;
        inters::Ticker t{fresh.bus, fresh.dos, fresh.code, fresh.ticks, kTickerAddress};
        test_support::PortWriteCounter pit_writes(0x43);
        fresh.bus.add_observer(pit_writes);
        int expected_programmings = 0;
        bool saved = false;
        for (char step : c.steps) {
            // Follows the rule for programming the timer: only the first a does so, while an r
            // does so each time once a vector is saved. Thus aa gives 1, ara 2 and arr 3, counted
            // over the whole sequence.
            if (step == 'a' && !saved) {
                saved = true;
                ++expected_programmings;
            }
            if (step == 'r' && saved) ++expected_programmings;
            step == 'a' ? t.ADD_TICKER() : t.REMOVE_TICKER();
        }
        SCOPED_TRACE("steps \"" + c.steps + "\"");
        EXPECT_EQ(fresh.vectors.get(0x08), c.vector);
        EXPECT_EQ(fresh.pit.period(), c.period);
        EXPECT_EQ(t.OLD_TIMER_VECTOR, c.saved);
        EXPECT_EQ(t.TIMER_DIVISOR, c.divisor);
        EXPECT_EQ(pit_writes.count, expected_programmings);
    }
}

TEST_F(TickerTest, RemovedTickerLeavesTheBiosAloneOnTheClock) {
    ticker.ADD_TICKER();
    ticker.WAIT_TICK();
    ticker.REMOVE_TICKER();
    const std::uint16_t ticks = ticker.TICKS;
    const std::uint32_t tod = m.bios.time_of_day();
    for (int i = 0; i < 5; ++i) m.ticks.wait_for_next_tick();
    EXPECT_EQ(ticker.TICKS, ticks);
    // Back at the BIOS's own rate each tick reaches it, so five ticks add five to the time of day
    // while TICKS stands still.
    EXPECT_EQ(m.bios.time_of_day(), tod + 5);
}

}  // namespace
