#include <gtest/gtest.h>

#include <vector>

#include "opl/ym3812.h"

namespace {

struct Machine {
    pc::Clock clock;
    pc::PortBus bus{clock};
    opl::Ym3812 chip;
    Machine() { chip.attach(bus); }
    void write(std::uint8_t reg, std::uint8_t value) {
        bus.out8(0x388, reg);
        bus.out8(0x389, value);
    }
    std::uint8_t status() { return bus.in8(0x388); }
};

TEST(Ym3812RegisterFile, KeepsOnlyTheBitsTheChipStores) {
    struct Case { std::uint8_t reg, value, kept; };
    const Case cases[] = {
        {0x20, 0xFF, 0xFF}, {0x35, 0xAB, 0xAB}, {0x26, 0xFF, 0x00}, {0x2E, 0xFF, 0x00},
        {0xA8, 0x81, 0x81}, {0xA9, 0x81, 0x00}, {0xB0, 0xFF, 0x3F}, {0xC3, 0xFF, 0x0F},
        {0x08, 0xFF, 0xC0}, {0xBD, 0xFF, 0xFF}, {0x00, 0xFF, 0x00}, {0x05, 0xFF, 0x00},
        {0xF6, 0xFF, 0x00}, {0x04, 0x7F, 0x63},
    };
    for (const Case& c : cases) {
        Machine m;
        m.write(c.reg, c.value);
        EXPECT_EQ(m.chip.registers()[c.reg], c.kept) << std::hex << int(c.reg);
    }
}

TEST(Ym3812RegisterFile, WaveformWritesNeedWaveSelectEnable) {
    Machine m;
    m.write(0xE0, 0x02);
    EXPECT_EQ(m.chip.registers()[0xE0], 0);
    m.write(0x01, 0x20);
    m.write(0xE0, 0x07);
    EXPECT_EQ(m.chip.registers()[0xE0], 0x03);
    m.write(0x01, 0x00);
    m.write(0xE0, 0x01);  // lost, the earlier waveform stays
    EXPECT_EQ(m.chip.registers()[0xE0], 0x03);
}

TEST(Ym3812Timers, Timer1OverflowsAfterItsCountAndRaisesIrq) {
    Machine m;
    m.write(0x04, 0x80);
    EXPECT_EQ(m.status() & 0xE0, 0x00);
    m.write(0x02, 0xFE);  // two steps of 80 us
    m.write(0x04, 0x01);
    const pc::PitTime start = m.clock.now();
    m.clock.advance_to(start + 1);
    EXPECT_EQ(m.status() & 0xE0, 0x00);
    m.clock.advance_to(start + 3 * opl::Ym3812::kTimer1Step);
    EXPECT_EQ(m.status() & 0xE0, 0xC0);
    m.write(0x04, 0x80);  // reset clears the flags, timer keeps running
    EXPECT_EQ(m.status() & 0xE0, 0x00);
    m.clock.advance(3 * opl::Ym3812::kTimer1Step);
    EXPECT_EQ(m.status() & 0xE0, 0xC0);
}

TEST(Ym3812Timers, Timer2IsFourTimesSlowerAndMaskedTimersRaiseNothing) {
    Machine m;
    m.write(0x03, 0xFF);
    m.write(0x04, 0x02);
    m.clock.advance(opl::Ym3812::kTimer1Step * 2);
    EXPECT_EQ(m.status() & 0xE0, 0x00);
    m.clock.advance(opl::Ym3812::kTimer2Step);
    EXPECT_EQ(m.status() & 0xE0, 0xA0);

    Machine masked;
    masked.write(0x02, 0xFF);
    masked.write(0x04, 0x41);  // timer 1 running but masked
    masked.clock.advance(10 * opl::Ym3812::kTimer1Step);
    EXPECT_EQ(masked.status() & 0xE0, 0x00);
}

// The start bit reaches the counter after the step of the sample it is written before (the
// steps fall on sample starts, every fourth sample): a start just before a step misses it, a
// stop just before one lets it count.
TEST(Ym3812Timers, StartAndStopBitsActAfterTheStepOfTheirSample) {
    constexpr pc::PitTime edge = 10 * opl::Ym3812::kTimer1Step;  // sample 40 starts here
    constexpr pc::PitTime sample = pc::kPitPeriodsPerChipSample;
    struct Case { const char* what; pc::PitTime start, stop, flag_from; };
    const Case cases[] = {
        {"start in the sample before the step's", edge - sample - 2, 0, edge},
        {"start in the step's sample", edge - 2, 0, edge + opl::Ym3812::kTimer1Step},
        {"start at the step's sample start", edge, 0, edge + opl::Ym3812::kTimer1Step},
        {"stop in the step's sample", edge - 3 * sample, edge - 2, edge},
        {"stop in the sample before", edge - 3 * sample, edge - sample - 2, 0},
    };
    for (const Case& c : cases) {
        opl::Ym3812 chip;
        chip.write_register(0x02, 0xFF, c.start);  // overflows on its first step
        chip.write_register(0x04, 0x01, c.start);
        if (c.stop) chip.write_register(0x04, 0x00, c.stop);
        const pc::PitTime end = edge + 3 * opl::Ym3812::kTimer1Step;
        pc::PitTime seen = 0;
        for (pc::PitTime t = c.start; t < end && !seen; ++t) {
            if (chip.status(t) & 0x40) seen = t;
        }
        EXPECT_EQ(seen, c.flag_from) << c.what;
    }
}

TEST(Ym3812Timers, DetectionSequenceSeesTimer1OverflowWithin200StatusReads) {
    Machine m;
    auto sndoutput = [&](std::uint8_t r, std::uint8_t v) {
        m.bus.out8(0x388, r);
        for (int i = 0; i < 6; ++i) m.bus.in8(0x388);
        m.bus.out8(0x389, v);
        for (int i = 0; i < 35; ++i) m.bus.in8(0x388);
    };
    sndoutput(0x04, 0x60);
    sndoutput(0x04, 0x80);
    const std::uint8_t first = m.bus.in8(0x388);
    sndoutput(0x02, 0xFF);
    sndoutput(0x04, 0x21);
    for (int i = 0; i < 200; ++i) m.bus.in8(0x388);
    const std::uint8_t second = m.bus.in8(0x388);
    EXPECT_EQ(first & 0xE0, 0x00);
    EXPECT_EQ(second & 0xE0, 0xC0);
}

struct CountingSink : opl::SampleSink {
    std::vector<std::int16_t> got;
    void consume(const std::int16_t* s, std::size_t n) override { got.insert(got.end(), s, s + n); }
};

TEST(Ym3812Output, ProducesOneSamplePer24PitPeriodsUpToTheLatestWrite) {
    Machine m;
    CountingSink sink;
    m.chip.set_sink(&sink);
    m.chip.advance_to(24 * 1000);
    EXPECT_EQ(sink.got.size(), 1000u);
    m.chip.advance_to(24 * 1000 + 1);  // sample 1000 starts before that moment
    EXPECT_EQ(m.chip.samples_produced(), 1001u);
    m.clock.advance_to(24 * 5000 - 2);
    m.write(0x20, 0x01);  // queued for sample 5000: writes make no samples
    EXPECT_EQ(m.chip.samples_produced(), 1001u);
    m.chip.advance_to(m.clock.now());
    EXPECT_EQ(m.chip.samples_produced(), 5000u);
}

// Without synthesis the chip still keeps its registers, timers and sample count, and makes no
// sound; turned on again it sounds from the registers as they stand.
TEST(Ym3812Output, WithoutSynthesisRegistersAndTimersRunSilently) {
    Machine m;
    CountingSink sink;
    m.chip.set_sink(&sink);
    m.chip.set_synthesis(false);
    m.write(0x02, 0xFF);
    m.write(0x04, 0x01);
    m.write(0x23, 0x01);
    m.write(0x63, 0xF0);
    m.write(0xA0, 0x41);
    m.write(0xB0, 0x32);  // a carrier keyed on
    m.clock.advance(24 * 200);
    m.chip.advance_to(m.clock.now());
    EXPECT_EQ(m.chip.samples_produced(), (m.clock.now() + 23) / 24);
    EXPECT_TRUE(sink.got.empty());
    EXPECT_EQ(m.chip.registers()[0xB0], 0x32);
    EXPECT_EQ(m.status() & 0xC0, 0xC0);  // timer 1 overflowed
    m.chip.set_synthesis(true);
    m.clock.advance(24 * 100);
    m.chip.advance_to(m.clock.now());
    ASSERT_EQ(sink.got.size(), 100u);
    int loud = 0;
    for (std::int16_t v : sink.got) loud += v > 500 || v < -500;
    EXPECT_GT(loud, 20);
}

}  // namespace
