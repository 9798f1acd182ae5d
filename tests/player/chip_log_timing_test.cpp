// DRO and IMF logs played back as their players count time: the demo's tunes and three real
// tunes (built from Debian's music packages where they are installed), each exported and read
// by the tests' own reader, against the length of the same tune's render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "formats/block_check.h"
#include "midi/builder_fit.h"
#include "midi/smf.h"
#include "midi/wad.h"
#include "player/player.h"
#include "player/render_audio.h"
#include "tests/support/chip_log_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace player;
using test_support::ChipLog;

std::vector<std::uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A one-tune block built from a MIDI file as tuneblk build does it by default.
std::vector<std::uint8_t> block_of(const std::vector<std::uint8_t>& smf) {
    const formats::TunePacking packings[] = {formats::TunePacking::plain, formats::TunePacking::C,
                                             formats::TunePacking::c};
    const midi::FitMeasure measures[] = {midi::FitMeasure::merge_drums, midi::FitMeasure::fewer_timbres,
                                         midi::FitMeasure::end};
    const midi::FittedTune t = midi::build_to_fit(midi::read_smf(smf), midi::BuildOptions{}, packings, measures);
    return formats::write_block({t.packed.data});
}

std::vector<std::uint8_t> wad_lump(const fs::path& wad, const std::string& name) {
    const auto bytes = slurp(wad);
    const auto lumps = midi::read_wad_directory(bytes.data(), bytes.size());
    if (lumps)
        for (const auto& l : *lumps)
            if (l.name == name && l.offset <= bytes.size() && l.size <= bytes.size() - l.offset)
                return {bytes.begin() + l.offset, bytes.begin() + l.offset + l.size};
    return {};
}

struct Log {
    const char* name;
    ChipLogKind kind;
    unsigned imf_rate;
};
constexpr Log kLogs[] = {
    {"DRO", ChipLogKind::dro, 0}, {"IMF 560", ChipLogKind::imf, 560}, {"IMF 700", ChipLogKind::imf, 700}};

ChipLog exported(const std::vector<std::uint8_t>& block, unsigned tune, const Log& how) {
    const fs::path path = test_support::temp_dir() / (how.kind == ChipLogKind::dro ? "t.dro" : "t.imf");
    Rig rig;
    rig.load_block_bytes(block);
    ExportSettings s;
    s.play.tune = static_cast<std::uint8_t>(tune);
    s.block_name = "T.BLK";
    s.imf_rate = how.imf_rate;
    s.imf_type = formats::ImfType::type0;  // no length limit: every tune fits
    export_tune(rig, s, path, how.kind);
    const auto bytes = test_support::read_all(path);
    return how.kind == ChipLogKind::dro ? test_support::read_dro(bytes) : test_support::read_imf(bytes, how.imf_rate);
}

double rendered_seconds(const std::vector<std::uint8_t>& block, unsigned tune) {
    Rig rig;
    rig.load_block_bytes(block);
    RenderSettings s;
    s.play.tune = static_cast<std::uint8_t>(tune);
    const RenderReport r = render_tune(rig, s, test_support::temp_dir() / "t.wav", audio::FileKind::wav);
    return static_cast<double>(r.chip_samples) / kChipRate;
}

// Every write stands at the start of a driver tick, in the log's units as the writer rounds
// them (down): the writes of one tick have no wait between them.
void expect_writes_at_tick_starts(const ChipLog& log) {
    const double units_per_tick = log.units_per_second * pc::kPitPeriodsPerDriverTick / pc::kPitHz;
    std::uint64_t at = 0;
    unsigned off_tick = 0;
    for (const auto& s : log.steps) {
        if (!s.write) {
            at += s.wait;
            continue;
        }
        const auto k = static_cast<std::uint64_t>(std::llround(static_cast<double>(at) / units_per_tick));
        bool found = false;
        for (std::uint64_t j = k ? k - 1 : 0; j <= k + 1 && !found; ++j)
            found =
                j * pc::kPitPeriodsPerDriverTick * static_cast<std::uint64_t>(log.units_per_second) / pc::kPitHz == at;
        off_tick += !found;
    }
    EXPECT_EQ(off_tick, 0u) << "writes between tick starts";
}

void check_tune(const std::string& what, const std::vector<std::uint8_t>& block, unsigned tune) {
    const double render = rendered_seconds(block, tune);
    ASSERT_GT(render, 1.0);
    for (const Log& how : kLogs) {
        SCOPED_TRACE(what + ", " + how.name);
        const ChipLog log = exported(block, tune, how);
        const double exact = test_support::log_seconds(log);
        const double counted = test_support::log_seconds_in_samples(log, test_support::SampleRounding::nearest);
        const double floored = test_support::log_seconds_in_samples(log, test_support::SampleRounding::down);
        std::printf(
            "%-32s %-8s render %8.3f s, log %8.3f s, in samples %8.3f s (%+.3f%%), rounded down %8.3f s (%+.3f%%)\n",
            what.c_str(), how.name, render, exact, counted, 100 * (counted - render) / render, floored,
            100 * (floored - render) / render);
        // The log's end is the render's, rounded down to the log's unit.
        EXPECT_LE(exact, render + 1e-9);
        EXPECT_GT(exact, render - 1 / log.units_per_second);
        EXPECT_LT(std::abs(counted - render), 0.001 * render);
        EXPECT_LT(std::abs(floored - render), 0.001 * render);
        if (how.kind == ChipLogKind::dro) {
            EXPECT_EQ(log.header_ms, static_cast<std::uint32_t>(std::llround(exact * 1000)));
            EXPECT_LT(std::abs(exact - render), 0.001);  // within a millisecond
        }
        expect_writes_at_tick_starts(log);
    }
}

TEST(ChipLogTiming, DemoTunesPlayAsLongAsTheirRender) {
    const auto block = slurp(DEMO_BLOCK_PATH);
    ASSERT_FALSE(block.empty());
    const auto check = formats::check_block(block);
    ASSERT_EQ(check.count, 5u);
    for (unsigned tune = 0; tune < check.count; ++tune) check_tune("demo tune " + std::to_string(tune), block, tune);
}

TEST(ChipLogTiming, RealTunesPlayAsLongAsTheirRender) {
    struct Real {
        std::string name;
        std::vector<std::uint8_t> smf;
    };
    std::vector<Real> real;
    const fs::path openmsx = "/usr/share/games/openttd/baseset/openmsx", simutrans = "/usr/share/games/simutrans/music";
    for (const fs::path& f : {openmsx / "city_blues_redfarn.mid", openmsx / "chemistry_lab.mid",
                              simutrans / "01-Simutrans-Main-Theme.mid"})
        if (fs::exists(f)) real.push_back({f.filename().string(), slurp(f)});
    if (real.size() < 3) GTEST_SKIP() << "needs Debian's openttd-openmsx and simutrans-data";
    // Freedoom's first level too, where it is installed: a tune whose carriers are half sines.
    const fs::path wad = "/usr/share/games/doom/freedoom1.wad";
    if (fs::exists(wad)) real.push_back({"freedoom1.wad D_E1M1", wad_lump(wad, "D_E1M1")});
    for (const Real& r : real) check_tune(r.name, block_of(r.smf), 0);
}

}  // namespace
