// The chip on the bus sounds as the synthesis engine does, with each write landing at the sample
// its bus time falls in (one sample every 24 PIT periods).
#include <gtest/gtest.h>

#include <vector>

#include "opl/opl2_synth.h"
#include "opl/ym3812.h"

namespace {

struct Collector final : opl::SampleSink {
    std::vector<std::int16_t> samples;
    void consume(const std::int16_t* s, std::size_t n) override { samples.insert(samples.end(), s, s + n); }
};

TEST(Ym3812Sound, BusWritesLandAtTheSampleOfTheirTime) {
    struct Write { std::uint8_t reg, value; };
    const Write patch[] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF4},
                           {0x63, 0xF2}, {0x80, 0x24}, {0x83, 0x24}, {0xC0, 0x06}, {0xA0, 0x98}};
    pc::Clock clock;
    pc::PortBus bus{clock};
    opl::Ym3812 chip;
    chip.attach(bus);
    Collector sink;
    chip.set_sink(&sink);

    // The same writes straight into a synth, before the sample their data write falls in.
    opl::Opl2Synth synth;
    std::vector<std::int16_t> expected;
    auto catch_up = [&](std::uint64_t sample) {
        std::vector<std::int16_t> more(sample - expected.size());
        synth.generate(more.data(), more.size());
        expected.insert(expected.end(), more.begin(), more.end());
    };
    auto write = [&](std::uint8_t reg, std::uint8_t value) {
        bus.out8(0x388, reg);
        const pc::PitTime t = clock.now();  // the data write happens now
        bus.out8(0x389, value);
        catch_up((t + 23) / 24);
        synth.write(reg, value);
    };
    for (const Write& w : patch) write(w.reg, w.value);
    clock.advance(1000);
    write(0xB0, 0x31);  // key on
    clock.advance(24 * 3000);
    write(0xB0, 0x11);  // key off
    clock.advance(24 * 2000);
    chip.advance_to(clock.now());
    catch_up(chip.samples_produced());

    ASSERT_EQ(sink.samples.size(), expected.size());
    EXPECT_EQ(sink.samples, expected);
    int loud = 0;
    for (std::int16_t v : sink.samples) loud += (v > 1000 || v < -1000);
    EXPECT_GT(loud, 1000);
}

}  // namespace

namespace {

// More writes than the chip's queue holds, made without asking for sound in between: the queue
// makes the samples it must to take more, and the sound is still each write at its sample.
TEST(Ym3812Sound, ALongBurstOfWritesLandsAtItsSamples) {
    opl::Ym3812 chip;
    Collector sink;
    chip.set_sink(&sink);
    opl::Opl2Synth synth;
    std::vector<std::int16_t> expected;
    const auto catch_up = [&](std::uint64_t sample) {
        std::vector<std::int16_t> more(sample - expected.size());
        synth.generate(more.data(), more.size());
        expected.insert(expected.end(), more.begin(), more.end());
    };
    pc::PitTime t = 0;
    const auto write = [&](std::uint8_t reg, std::uint8_t value) {
        chip.write_register(reg, value, t);
        catch_up((t + 23) / 24);
        synth.write(reg, value);
    };
    const std::uint8_t patch[][2] = {{0x01, 0x20}, {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x10}, {0x60, 0xF4},
                                     {0x63, 0xF2}, {0x80, 0x24}, {0x83, 0x24}, {0xC0, 0x06}, {0xB0, 0x31}};
    for (const auto& w : patch) write(w[0], w[1]);
    for (int i = 0; i < 5000; ++i, t += 7) write(0xA0, static_cast<std::uint8_t>(i * 37));  // a glide
    chip.advance_to(t + 24 * 100);
    catch_up(chip.samples_produced());
    ASSERT_EQ(sink.samples.size(), expected.size());
    EXPECT_EQ(sink.samples, expected);
}

}  // namespace
