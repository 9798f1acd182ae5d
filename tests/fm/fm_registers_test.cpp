#include <gtest/gtest.h>

#include <vector>

#include "fm_machine.h"

namespace {

using fm_test::Machine;
using fm_test::Writes;

// Logs every port access in order, to check the shape of one register write.
struct AccessLog final : pc::PortDevice {
    struct Access { bool write; std::uint16_t port; std::uint8_t value; };
    std::vector<Access> log;
    std::uint8_t port_read(std::uint16_t port, pc::PitTime) override {
        log.push_back({false, port, 0});
        return 0x06;
    }
    void port_write(std::uint16_t port, std::uint8_t value, pc::PitTime) override {
        log.push_back({true, port, value});
    }
};

TEST(FmRegisterAccess, AddressThenSixStatusReadsThenDataThenThirtyFive) {
    pc::Clock clock;
    pc::PortBus bus{clock};
    AccessLog device;
    bus.attach(device, 0x388, 0x389);
    fm::FmDriver fm{bus};
    fm.SNDPORT = 0x388;

    fm.SNDOUTPUT(0xB0, 0x2E);

    ASSERT_EQ(device.log.size(), 1u + 6u + 1u + 35u);
    EXPECT_TRUE(device.log[0].write && device.log[0].port == 0x388 && device.log[0].value == 0xB0);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(!device.log[i].write && device.log[i].port == 0x388) << i;
    EXPECT_TRUE(device.log[7].write && device.log[7].port == 0x389 && device.log[7].value == 0x2E);
    for (int i = 8; i < 43; ++i) EXPECT_TRUE(!device.log[i].write && device.log[i].port == 0x388) << i;
    // Each access is one bus cycle of virtual time.
    EXPECT_EQ(clock.now(), 43u);
    EXPECT_EQ(fm.SNDINPUT(), 0x06);
    EXPECT_EQ(clock.now(), 44u);
}

const Writes kDetectionWrites = {{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF},
                                 {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}};

TEST(FmDetection, FindsTheChipBecauseTimer1Overflows) {
    Machine m;
    m.fm.SNDPORT = 0x388;
    EXPECT_TRUE(m.fm.BOARDINSTALLED());
    EXPECT_EQ(m.take(), kDetectionWrites);
    // Timers left masked with their flags reset.
    EXPECT_EQ(m.chip.registers()[0x04] & 0x60, 0x60);
    EXPECT_EQ(m.fm.SNDINPUT() & 0xE0, 0x00);
}

TEST(FmDetection, FailsOnABusWithoutTheChip) {
    Machine m{/*with_chip=*/false};
    m.fm.SNDPORT = 0x388;
    EXPECT_EQ(m.fm.SNDINPUT(), 0xFF);
    EXPECT_FALSE(m.fm.BOARDINSTALLED());
    EXPECT_EQ(m.take(), kDetectionWrites);  // the writes are made all the same
}

// The real chip in front, but timer 2's flag shows in the status once timer 1 has been started.
struct Timer2Stuck final : pc::PortDevice {
    opl::Ym3812 chip;
    std::uint8_t address = 0;
    bool stuck = false;
    std::uint8_t port_read(std::uint16_t port, pc::PitTime now) override {
        const std::uint8_t s = chip.port_read(port, now);
        return stuck ? static_cast<std::uint8_t>(s | 0xA0) : s;
    }
    void port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) override {
        if (port == 0x388) address = value;
        else if (address == 0x04) stuck = value == 0x21;
        chip.port_write(port, value, now);
    }
};

TEST(FmDetection, FailsWhenTimer2FlagIsAlsoSet) {
    pc::Clock clock;
    pc::PortBus bus{clock};
    Timer2Stuck device;
    bus.attach(device, 0x388, 0x389);
    fm::FmDriver fm{bus};
    fm.SNDPORT = 0x388;
    EXPECT_FALSE(fm.BOARDINSTALLED());
}

TEST(FmDetection, ColdStartReportsTheResultAndInitialisesEitherWay) {
    for (bool with_chip : {true, false}) {
        Machine m{with_chip};
        EXPECT_EQ(m.fm.SOUNDCOLDINIT(0x388), with_chip);
        EXPECT_EQ(m.fm.SNDPORT, 0x388);
        EXPECT_EQ(m.fm.VOICECOUNT, 9);
        EXPECT_EQ(m.recorder.writes().size(), 6u + 403u);
    }
}

TEST(FmGlobalRegisters, SetGParamKeepsLowBytesAndWritesBdThen08) {
    Machine m;
    m.started();
    m.fm.SETGPARAM(0x100, 0x02, 0x80);
    EXPECT_EQ(m.fm.AMDEPTH, 0);
    EXPECT_EQ(m.fm.VIBDEPTH, 2);
    EXPECT_EQ(m.fm.NOTESEL, 0x80);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x40}, {0x08, 0x40}}));
    m.fm.SETGPARAM(1, 0, 0);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x80}, {0x08, 0x00}}));
}

TEST(FmGlobalRegisters, DrumBitsAreOredIntoBdInEitherMode) {
    Machine m;
    m.started();
    m.fm.PERCBITS = 0x15;
    m.fm.SNDSAMVIBRHYTHM();
    m.fm.PERCMODE = 1;
    m.fm.VIBDEPTH = 1;
    m.fm.SNDSAMVIBRHYTHM();
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x15}, {0xBD, 0x75}}));
}

}  // namespace
