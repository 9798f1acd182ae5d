// Rendering speed of the OPL2 synthesis on one core, in chip samples per second: the dense music
// clips of the reference set (nine channels busy), a rhythm-mode clip, steady notes on 0 to 9
// keyed channels (melodic and in rhythm mode), a silent chip with and without feedback set, and
// the chip device fed one write every few samples as a driver tick does. The last argument of
// each picks the output loops: 0 scalar, 1 AVX-512, 2 AVX2.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "opl/register_stream.h"
#include "opl/ym3812.h"

namespace {

bool pick_loops(benchmark::State& state, opl::Opl2Synth& synth, int arg) {
    const opl::wide::Path paths[] = {opl::wide::Path::scalar, opl::wide::Path::avx512, opl::wide::Path::avx2};
    if (!synth.use_path(paths[state.range(arg)])) {
        state.SkipWithError("these loops do not run on this CPU");
        return false;
    }
    return true;
}

void render_clip(benchmark::State& state, const std::string& name) {
    std::string error;
    const auto stream = opl::load_register_stream(std::string(TUNEBLK_OPL_REFERENCE_DIR) + "/" + name + ".txt", error);
    if (!stream) {
        state.SkipWithError((name + ": " + error).c_str());
        return;
    }
    std::vector<std::int16_t> out(static_cast<std::size_t>(stream->length));
    auto synth = std::make_unique<opl::Opl2Synth>();
    for (auto _ : state) {
        *synth = opl::Opl2Synth{};
        if (!pick_loops(state, *synth, 0)) return;
        opl::render_register_stream(*stream, *synth, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream->length));
}

void BM_MusicDense1(benchmark::State& s) { render_clip(s, "music-dense-1"); }
void BM_MusicDense2(benchmark::State& s) { render_clip(s, "music-dense-2"); }
void BM_MusicDense3(benchmark::State& s) { render_clip(s, "music-dense-3"); }
void BM_MusicRhythm1(benchmark::State& s) { render_clip(s, "music-rhythm-1"); }
BENCHMARK(BM_MusicDense1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicDense2)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicDense3)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicRhythm1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

constexpr std::uint8_t kModulatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// A sustained FM note with feedback on channel ch.
void key_channel(opl::Opl2Synth& synth, int ch) {
    const auto mod = kModulatorOffset[ch];
    const auto car = static_cast<std::uint8_t>(mod + 3);
    for (auto [reg, value] : {std::pair<int, int>{0x20 + mod, 0x21}, {0x20 + car, 0x21}, {0x40 + mod, 0x10},
                              {0x40 + car, 0x00}, {0x60 + mod, 0xF4}, {0x60 + car, 0xF4}, {0x80 + mod, 0x04},
                              {0x80 + car, 0x04}, {0xC0 + ch, 0x0A}, {0xA0 + ch, 0x41 + 8 * ch}, {0xB0 + ch, 0x32}}) {
        synth.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
    }
}

// range(0) channels keyed (in rhythm mode with range(1), which plays all five drums over
// channels 6-8), loops by range(2).
void BM_KeyedChannels(benchmark::State& state) {
    opl::Opl2Synth synth;
    if (!pick_loops(state, synth, 2)) return;
    synth.write(0x01, 0x20);
    const int keyed = static_cast<int>(state.range(0));
    for (int ch = 0; ch < keyed; ++ch) key_channel(synth, ch);
    if (state.range(1)) synth.write(0xBD, 0x3F);
    std::vector<std::int16_t> out(4096);
    for (auto _ : state) {
        synth.generate(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_KeyedChannels)->ArgsProduct({{0, 1, 3, 6, 9}, {0}, {0, 1, 2}})->ArgsProduct({{0, 6}, {1}, {0, 1, 2}});

// A chip after a tune: every channel keyed off, without feedback set (range(0) 0), with it (1),
// and with it in rhythm mode (2).
void BM_SilentChip(benchmark::State& state) {
    opl::Opl2Synth synth;
    if (!pick_loops(state, synth, 1)) return;
    if (state.range(0) == 2) synth.write(0xBD, 0x20);
    if (state.range(0)) {
        for (int ch = 0; ch < 9; ++ch) {
            synth.write(static_cast<std::uint8_t>(0xC0 + ch), 0x0E);
            synth.write(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(0x41 + 8 * ch));
            synth.write(static_cast<std::uint8_t>(0xB0 + ch), 0x12);
        }
    }
    std::vector<std::int16_t> out(4096);
    for (auto _ : state) {
        synth.generate(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_SilentChip)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

// The chip device with nine channels sounding and a channel register written every range(0)
// samples, as a driver tick's writes come, made into sound every 1,000 samples.
struct NullSink final : opl::SampleSink {
    void consume(const std::int16_t* s, std::size_t n) override { benchmark::DoNotOptimize(s + n); }
};

void BM_DeviceWrites(benchmark::State& state) {
    opl::Ym3812 chip;
    NullSink sink;
    chip.set_sink(&sink);
    pc::PitTime t = 0;
    const auto write = [&](std::uint8_t reg, std::uint8_t value) { chip.write_register(reg, value, t); };
    write(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
        const auto mod = kModulatorOffset[ch];
        for (auto [reg, value] : {std::pair<int, int>{0x20 + mod, 0x21}, {0x23 + mod, 0x21}, {0x40 + mod, 0x10},
                                  {0x60 + mod, 0xF4}, {0x63 + mod, 0xF4}, {0x80 + mod, 0x04}, {0x83 + mod, 0x04},
                                  {0xC0 + ch, 0x0A}, {0xA0 + ch, 0x41}, {0xB0 + ch, 0x32}}) {
            write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
        }
    }
    const pc::PitTime gap = static_cast<pc::PitTime>(state.range(0)) * pc::kPitPeriodsPerChipSample;
    std::uint64_t samples = 0;
    unsigned i = 0;
    for (auto _ : state) {
        const pc::PitTime end = t + 1000 * pc::kPitPeriodsPerChipSample;
        for (; t < end; t += gap, ++i) write(static_cast<std::uint8_t>(0xA0 + i % 9), static_cast<std::uint8_t>(0x40 + i % 32));
        const std::uint64_t before = chip.samples_produced();
        chip.advance_to(t);
        samples += chip.samples_produced() - before;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
BENCHMARK(BM_DeviceWrites)->Arg(3)->Arg(20)->Arg(200);

}  // namespace
