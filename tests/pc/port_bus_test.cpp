#include <gtest/gtest.h>

#include "pc/port_bus.h"
#include "pc/register_recorder.h"

namespace {

struct EchoDevice : pc::PortDevice {
    std::uint8_t last = 0;
    pc::PitTime last_time = 0;
    std::uint8_t port_read(std::uint16_t port, pc::PitTime) override { return static_cast<std::uint8_t>(port + last); }
    void port_write(std::uint16_t, std::uint8_t value, pc::PitTime now) override {
        last = value;
        last_time = now;
    }
};

TEST(PortBus, UnansweredPortsReadFFAndEveryAccessCostsOneCycle) {
    pc::Clock clock;
    pc::PortBus bus(clock);
    EXPECT_EQ(bus.in8(0x388), 0xFF);
    bus.out8(0x388, 0x12);  // goes nowhere
    EXPECT_EQ(clock.now(), 2 * pc::kPitPeriodsPerBusAccess);
    EXPECT_EQ(bus.access_count(), 2u);
}

TEST(PortBus, DevicesAnswerTheirRangeOnlyAndRangesCannotOverlap) {
    pc::Clock clock;
    pc::PortBus bus(clock);
    EchoDevice a, b;
    ASSERT_TRUE(bus.attach(a, 0x40, 0x43));
    EXPECT_FALSE(bus.attach(b, 0x43, 0x44));
    ASSERT_TRUE(bus.attach(b, 0x20, 0x20));
    bus.out8(0x41, 5);
    EXPECT_EQ(a.last, 5);
    EXPECT_EQ(a.last_time, clock.now());
    EXPECT_EQ(bus.in8(0x42), 0x42 + 5);
    EXPECT_EQ(bus.in8(0x44), 0xFF);
    bus.detach(a);
    EXPECT_EQ(bus.in8(0x42), 0xFF);
}

TEST(PortBus, Out16IsTwoByteCyclesLowByteFirst) {
    pc::Clock clock;
    pc::PortBus bus(clock);
    pc::RegisterRecorder rec(0x3C4);
    bus.add_observer(rec);
    bus.out16(0x3C4, 0x0F02);  // index 2, data 0x0F
    ASSERT_EQ(rec.writes().size(), 1u);
    EXPECT_EQ(rec.writes()[0].reg, 0x02);
    EXPECT_EQ(rec.writes()[0].value, 0x0F);
    EXPECT_EQ(clock.now(), 2u);
}

TEST(RegisterRecorder, RecordsRegisterValueAndTimeOfEachDataWrite) {
    pc::Clock clock;
    pc::PortBus bus(clock);
    pc::RegisterRecorder rec;
    bus.add_observer(rec);
    bus.out8(0x388, 0xA0);
    bus.out8(0x389, 0x57);
    clock.advance(100);
    bus.out8(0x389, 0x58);  // same address latch
    bus.out8(0x38A, 0x01);  // another port: not the chip
    ASSERT_EQ(rec.writes().size(), 2u);
    EXPECT_EQ(rec.writes()[0], (pc::RegisterWrite{0xA0, 0x57, 2}));
    EXPECT_EQ(rec.writes()[1], (pc::RegisterWrite{0xA0, 0x58, 103}));
}

}  // namespace
