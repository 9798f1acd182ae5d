/*
 * Tests the timer chip and the interrupt controller separately, each attached to its own bus and
 * programmed by port writes as a PC program would do it. The timer tests follow when the next edge
 * of channel 0 falls as counts are loaded, replaced or latched. The controller tests follow a
 * request from its line through acknowledgement to the end of interrupt.
 */
#include <gtest/gtest.h>

#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/port_bus.h"

namespace {

struct PitOnBus : ::testing::Test {
    pc::Clock clock;
    pc::PortBus bus{clock};
    pc::Pit pit;
    void SetUp() override { bus.attach(pit, pc::Pit::kFirstPort, pc::Pit::kLastPort); }
    // Control word 0x36 selects channel 0, low byte then high byte, mode 3. The order of the two
    // data writes matters, since the chip tells them apart only by sequence.
    void program(std::uint16_t divisor) {
        bus.out8(0x43, 0x36);
        bus.out8(0x40, static_cast<std::uint8_t>(divisor));
        bus.out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
    }
};

TEST_F(PitOnBus, PowersOnAtTheStandardRate) {
    EXPECT_EQ(pit.mode(), 3);
    EXPECT_EQ(pit.period(), 65536u);
    EXPECT_EQ(pit.next_edge(), 65536u);
}

TEST_F(PitOnBus, EdgesFallOnePeriodApartFromTheMomentTheCountIsComplete) {
    struct Case {
        std::uint16_t divisor;
        std::uint32_t period;
    };
    // A divisor of 0 stands for 65536, the longest period a 16-bit counter can give.
    for (const Case c : {Case{23864, 23864}, Case{0, 65536}, Case{1193, 1193}, Case{0xFFFF, 0xFFFF}}) {
        program(c.divisor);
        const pc::PitTime loaded = clock.now();
        EXPECT_EQ(pit.period(), c.period) << c.divisor;
        for (std::uint32_t k = 1; k <= 3; ++k) {
            // Edges are measured from the load, not from when they are taken, so reading late adds
            // no drift.
            EXPECT_EQ(pit.next_edge(), loaded + k * c.period) << c.divisor;
            pit.take_edge();
        }
    }
}

TEST_F(PitOnBus, ControlWordStopsTheCounterUntilBothBytesArrive) {
    bus.out8(0x43, 0x36);
    EXPECT_FALSE(pit.counting());
    bus.out8(0x40, 0x38);
    EXPECT_FALSE(pit.counting());
    bus.out8(0x40, 0x5D);
    EXPECT_TRUE(pit.counting());
    // 0x5D38 is 23864.
    EXPECT_EQ(pit.period(), 23864u);
}

TEST_F(PitOnBus, NewCountWithoutControlWordFinishesTheCycleUnderWay) {
    program(1000);
    const pc::PitTime first = pit.next_edge();
    bus.out8(0x40, 0xF4);  // 500, low then high
    bus.out8(0x40, 0x01);
    EXPECT_EQ(pit.next_edge(), first);
    pit.take_edge();
    // The new period of 500 starts at the old edge, not at the moment of the write.
    EXPECT_EQ(pit.next_edge(), first + 500);
}

TEST_F(PitOnBus, LatchedCountReadsLowThenHighAndCountsDown) {
    bus.out8(0x43, 0x34);  // mode 2: one down-count per period
    bus.out8(0x40, 0x00);
    bus.out8(0x40, 0x10);  // 4096
    clock.advance(100);
    bus.out8(0x43, 0x00);  // latch channel 0, 101 periods after the count was loaded
    clock.advance(50);     // the latch holds still
    // Two statements fix the read order, which a single expression would leave open. The latched
    // value is 3995, or 0x0F9B, so 0x9B comes first.
    const int low = bus.in8(0x40);
    const int high = bus.in8(0x40);
    EXPECT_EQ((high << 8) | low, 4096 - 101);
}

TEST_F(PitOnBus, OtherChannelsLeaveChannelZeroAlone) {
    program(23864);
    const pc::PitTime edge = pit.next_edge();
    // The top two bits of the control word choose the channel, so 0xB6 must not stop channel 0.
    bus.out8(0x43, 0xB6);  // channel 2 (speaker)
    bus.out8(0x42, 0x34);
    bus.out8(0x42, 0x12);
    EXPECT_EQ(pit.next_edge(), edge);
    EXPECT_EQ(pit.period(), 23864u);
}

struct PicOnBus : ::testing::Test {
    pc::Clock clock;
    pc::PortBus bus{clock};
    pc::Pic pic;
    void SetUp() override { bus.attach(pic, pc::Pic::kFirstPort, pc::Pic::kLastPort); }
};

TEST_F(PicOnBus, TimerStaysInServiceUntilEoiAndHoldsItsLineBack) {
    pic.request(0);
    ASSERT_EQ(pic.pending(), 0);
    // The vector is the base 8 plus level 0.
    EXPECT_EQ(pic.acknowledge(), 0x08);
    EXPECT_TRUE(pic.in_service(0));
    pic.request(0);
    EXPECT_FALSE(pic.pending());
    EXPECT_FALSE(pic.could_deliver(0));
    pic.request(1);
    EXPECT_FALSE(pic.pending()) << "lower priority held back too";
    bus.out8(0x20, 0x20);
    EXPECT_FALSE(pic.in_service(0));
    // The second request was remembered while the first was in service, and it outranks the
    // waiting level 1.
    EXPECT_EQ(pic.pending(), 0);
    EXPECT_EQ(pic.eoi_count(), 1u);
}

TEST_F(PicOnBus, MaskInitialisationAndRegisterReads) {
    bus.out8(0x21, 0x01);
    pic.request(0);
    EXPECT_FALSE(pic.pending());
    EXPECT_EQ(bus.in8(0x21), 0x01);
    EXPECT_EQ(bus.in8(0x20), 0x01) << "IRR reads by default";
    // ICW1 (edge, single, ICW4), ICW2 base 0x50, ICW4: unmasks everything.
    bus.out8(0x20, 0x13);
    // After ICW1, writes to port 0x21 continue the initialisation and are not taken as a mask
    // until the sequence is complete.
    bus.out8(0x21, 0x50);
    bus.out8(0x21, 0x01);
    EXPECT_EQ(pic.imr(), 0);
    // The request made while masked survives initialisation and now arrives at the new base, 0x50
    // + 0.
    EXPECT_EQ(pic.acknowledge(), 0x50);
    bus.out8(0x20, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(bus.in8(0x20), 0x01);
    // The low three bits of a specific EOI name the level to end.
    bus.out8(0x20, 0x60);  // specific EOI, level 0
    EXPECT_EQ(pic.isr(), 0);
}

}  // namespace
