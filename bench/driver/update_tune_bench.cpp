// One update request with all nine slots playing dense tunes: every track strikes a note on
// every MIDI tick, so each update dispatches a chord in every slot. Measured through the
// driver's entry with the real FM driver and the chip on the bus, and once over FM operations
// that do nothing, to show the driver's own share.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/fm_voices.h"
#include "driver/music_driver.h"
#include "fm/fm_driver.h"
#include "opl/ym3812.h"
#include "pc/clock.h"
#include "pc/interrupt_flag.h"
#include "pc/port_bus.h"
#include "pc/real_memory.h"

namespace {

constexpr std::uint16_t kSegment = 0x1000;

void put_be(std::vector<std::uint8_t>& out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One tune of `tracks` tracks, each on its own channel, striking a note every MIDI tick.
std::vector<std::uint8_t> dense_block(int tracks, int notes_per_track) {
    std::vector<std::uint8_t> tune{'M', 'T', 'h', 'd'};
    put_be(tune, 6, 4);
    put_be(tune, 1, 2);
    put_be(tune, static_cast<std::uint32_t>(tracks), 2);
    put_be(tune, 96, 2);
    for (int k = 0; k < tracks; ++k) {
        std::vector<std::uint8_t> events{0x00, static_cast<std::uint8_t>(0x90 | (k % 9)), 40, 100};
        for (int i = 1; i < notes_per_track; ++i)  // running status: delta 1, note, velocity
            events.insert(events.end(), {0x01, static_cast<std::uint8_t>(40 + (i + k) % 40), 100});
        events.insert(events.end(), {0x01, 0xFF, 0x2F, 0x00});
        tune.insert(tune.end(), {'M', 'T', 'r', 'k'});
        put_be(tune, static_cast<std::uint32_t>(events.size()), 4);
        tune.insert(tune.end(), events.begin(), events.end());
    }
    std::vector<std::uint8_t> block{1, 0, 4, 0};
    block.insert(block.end(), tune.begin(), tune.end());
    return block;
}

class SilentVoices final : public driver::FmVoices {
public:
    bool SOUNDCOLDINIT(std::uint16_t) override { return true; }
    void SETVOICEVOLUME(std::uint16_t v, std::uint16_t x) override { benchmark::DoNotOptimize(v + x); }
    void SETVOICETIMBRE(std::uint16_t, const std::uint16_t*) override {}
    void SETMODE(std::uint16_t) override {}
    void NOTEON(std::uint16_t v, std::uint16_t n) override { benchmark::DoNotOptimize(v + n); }
    void NOTEOFF(std::uint16_t v) override { benchmark::DoNotOptimize(v); }
    void SETVOICEPITCH(std::uint16_t, std::uint16_t) override {}
    void SETPITCHRANGE(std::uint16_t) override {}
    bool percussive_mode() const override { return false; }
    void set_channel_volume(std::uint8_t, std::uint8_t) override {}
    void set_channel_frequency(std::uint8_t, std::uint16_t) override {}
};

void run_updates(benchmark::State& state, driver::FmVoices& voices, pc::Clock* clock) {
    pc::RealMemory memory;
    pc::InterruptFlag interrupts;
    driver::MusicDriver music{voices, memory, interrupts};
    const int tracks = static_cast<int>(state.range(0));
    // As many notes as fit the 64 KB block: three bytes each.
    const auto block = dense_block(tracks, std::min(1500, 60000 / (3 * tracks)));
    for (std::size_t i = 0; i < block.size(); ++i) memory.write8({kSegment, static_cast<std::uint16_t>(i)}, block[i]);

    driver::DriverRequest init{.code = driver::kInitSound, .block_segment = kSegment};
    if (music.DRIVER_ENTRY(init)) state.SkipWithError("cold start found no board");
    for (int s = 0; s < 9; ++s) {
        driver::DriverRequest start{.code = driver::kStartTune, .tune = 0x80};  // repeats for ever
        (void)music.DRIVER_ENTRY(start);
    }
    std::uint64_t tick = 0;
    for (auto _ : state) {
        if (clock) clock->advance_to(++tick * pc::kPitPeriodsPerDriverTick);
        driver::DriverRequest update{.code = driver::kUpdateTune};
        benchmark::DoNotOptimize(music.DRIVER_ENTRY(update));
    }
    state.counters["notes/update"] = static_cast<double>(9 * tracks);
}

void BM_UpdateTuneNineDenseSlots(benchmark::State& state) {
    pc::Clock clock;
    pc::PortBus bus{clock};
    opl::Ym3812 chip;
    chip.attach(bus);
    fm::FmDriver fm{bus};
    driver::FmDriverVoices voices{fm};
    run_updates(state, voices, &clock);
}

void BM_UpdateTuneNineDenseSlotsDriverOnly(benchmark::State& state) {
    SilentVoices voices;
    run_updates(state, voices, nullptr);
}

}  // namespace

// Argument: tracks per tune (channels 0..8, so at most nine distinct voices are struck).
BENCHMARK(BM_UpdateTuneNineDenseSlots)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_UpdateTuneNineDenseSlotsDriverOnly)->Arg(1)->Arg(4)->Arg(16);
