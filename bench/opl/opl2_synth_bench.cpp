// Rendering speed of the OPL2 synthesis on one core, in chip samples per second, for the dense
// music clips of the reference set (nine channels busy), a rhythm-mode clip and a silent chip.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "opl/register_stream.h"

namespace {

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
        opl::render_register_stream(*stream, *synth, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream->length));
}

void BM_MusicDense1(benchmark::State& s) { render_clip(s, "music-dense-1"); }
void BM_MusicDense2(benchmark::State& s) { render_clip(s, "music-dense-2"); }
void BM_MusicDense3(benchmark::State& s) { render_clip(s, "music-dense-3"); }
void BM_MusicRhythm1(benchmark::State& s) { render_clip(s, "music-rhythm-1"); }
BENCHMARK(BM_MusicDense1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicDense2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicDense3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicRhythm1)->Unit(benchmark::kMillisecond);

void BM_SilentChip(benchmark::State& state) {
    opl::Opl2Synth synth;
    std::vector<std::int16_t> out(4096);
    for (auto _ : state) {
        synth.generate(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_SilentChip);

}  // namespace
