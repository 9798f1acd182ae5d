// Render of a three-minute tune with nine voices busy (target: under 0.24 s, 750 times real
// time), its single-play export (target: a quarter of the render's time or less) and info of a
// block with 35 tunes (target: under 0.5 s). measure-render beside this file times the same on a
// real tune, against a baseline build.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "player/player.h"
#include "player/render_audio.h"
#include "report/info_report.h"
#include "tests/support/midi_images.h"

namespace {

using namespace test_support;
using namespace test_support;

// Nine voices, each a note per quarter (0.42 s at the start tempo) for three minutes.
Bytes busy_tune() {
    Bytes track;
    const Bytes timbre = {0x00, 0xFF, 0x7F, 0x22, 0x00, 0x00, 0x3F, 0x00, 0x01};
    for (std::uint8_t v = 0; v < 9; ++v) {
        track.insert(track.end(), timbre.begin(), timbre.end());
        track.push_back(v);
        const Bytes t = {1, 1, 15, 0, 2, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 10, 0, 3, 0, 1, 1, 0, 1, 1, 1, 0, 0};
        track.insert(track.end(), t.begin(), t.end());
    }
    // Each event carries the delta time of the one after it.
    track.push_back(0x00);
    for (int q = 0; q < 432; ++q) {
        for (std::uint8_t v = 0; v < 9; ++v) {
            const auto note = static_cast<std::uint8_t>(48 + v * 3 + q % 12);
            track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | v), note, 100, static_cast<std::uint8_t>(v == 8 ? 80 : 0)});
        }
        for (std::uint8_t v = 0; v < 9; ++v) {
            const auto note = static_cast<std::uint8_t>(48 + v * 3 + q % 12);
            track.insert(track.end(), {static_cast<std::uint8_t>(0x80 | v), note, 0, static_cast<std::uint8_t>(v == 8 ? 16 : 0)});
        }
    }
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    return midi({track});
}

void BM_RenderThreeMinutesNineVoices(benchmark::State& state) {
    const Bytes b = block({busy_tune()});
    const auto out = std::filesystem::temp_directory_path() / ("render-bench-" + std::to_string(getpid()) + ".wav");
    double seconds = 0;
    for (auto _ : state) {
        player::Rig rig;
        rig.load_block_bytes(b);
        player::RenderSettings s;
        s.tail_seconds = 0;
        const auto r = player::render_tune(rig, s, out, audio::FileKind::wav);
        seconds = static_cast<double>(r.chip_samples) / player::kChipRate;
    }
    std::filesystem::remove(out);
    state.counters["audio_s"] = seconds;
}
BENCHMARK(BM_RenderThreeMinutesNineVoices)->Unit(benchmark::kMillisecond)->MinTime(2);

// Export of the same tune to VGM as tuneblk export runs it: repeating (arg 0, a looping VGM:
// registers and timers only) and played once (arg 1: the envelopes run too, without a sound, to
// find where the tail ends).
void BM_ExportThreeMinutesNineVoices(benchmark::State& state) {
    const Bytes b = block({busy_tune()});
    const auto out = std::filesystem::temp_directory_path() / ("export-bench-" + std::to_string(getpid()) + ".vgm");
    for (auto _ : state) {
        player::Rig rig;
        rig.load_block_bytes(b);
        player::ExportSettings s;
        s.play.repeat = state.range(0) == 0;
        s.tail_seconds = 0;
        benchmark::DoNotOptimize(player::export_tune(rig, s, out, player::ChipLogKind::vgm));
    }
    std::filesystem::remove(out);
}
BENCHMARK(BM_ExportThreeMinutesNineVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_Info35Tunes(benchmark::State& state) {
    // 35 table entries sharing the one three-minute tune.
    Bytes b = block({busy_tune()});
    Bytes many = {35, 0};
    const std::uint16_t at = 2 + 70;
    for (int i = 0; i < 35; ++i) many.insert(many.end(), {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8)});
    many.insert(many.end(), b.begin() + 4, b.end());
    report::BlockFile file{"bench.blk", many, many.size()};
    for (auto _ : state) benchmark::DoNotOptimize(report::gather_info(file));
}
BENCHMARK(BM_Info35Tunes)->Unit(benchmark::kMillisecond);

}  // namespace
