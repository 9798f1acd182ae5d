// Real General MIDI files and a real instrument bank, from Debian packages when they are
// installed (openttd-openmsx, simutrans-data, planetblupi-music-midi, freedink-data, and the
// music lumps and bank of freedoom's WADs); skipped otherwise. scripts/measure-build-cuts
// prints the cut figures for the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "midi/bank.h"
#include "formats/block.h"
#include "midi/builder.h"
#include "midi/builder_fit.h"
#include "midi/wad.h"
#include "tests/midi/fixtures.h"
#include "tests/midi/fixtures.h"

using namespace formats;
using namespace midi;
namespace fs = std::filesystem;

namespace {

// Every other option at its default.
BuildOptions options_for(VoiceMode mode, const Bank* bank) {
    BuildOptions options;
    options.mode = mode;
    options.bank = bank;
    return options;
}

// Where each package keeps its music: a folder of .mid files, or a WAD whose MIDI lumps are
// the music.
struct MusicSet {
    const char* name;
    const char* package;
    std::vector<fs::path> sources;
};
const MusicSet kSets[] = {
    {"openmsx", "openttd-openmsx", {"/usr/share/games/openttd/baseset/openmsx"}},
    {"simutrans", "simutrans-data", {"/usr/share/games/simutrans/music"}},
    {"blupi", "planetblupi-music-midi", {"/usr/share/planetblupi/music"}},
    {"dink", "freedink-data", {"/usr/share/games/dink/dink/Sound"}},
    {"freedoom", "freedoom", {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"}},
};
const fs::path kWad = "/usr/share/games/doom/freedoom2.wad";

void PrintTo(const MusicSet& set, std::ostream* os) { *os << set.name; }

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lumps of a WAD file, by name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> wad_lumps(const fs::path& wad) {
    auto bytes = slurp(wad);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    auto lumps = read_wad_directory(bytes.data(), bytes.size());
    if (!lumps) return out;
    for (const auto& lump : *lumps) {
        if (lump.offset > bytes.size() || lump.size > bytes.size() - lump.offset) continue;
        auto first = bytes.begin() + lump.offset;
        out.emplace_back(lump.name, std::vector<uint8_t>(first, first + lump.size));
    }
    return out;
}

struct MidiInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<MidiInput> midi_inputs(const MusicSet& set) {
    std::vector<MidiInput> out;
    for (const auto& source : set.sources) {
        if (source.extension() == ".wad") {
            if (!fs::exists(source)) continue;
            for (auto& [name, lump] : wad_lumps(source))
                if (lump.size() > 4 && std::equal(lump.begin(), lump.begin() + 4, "MThd"))
                    out.push_back({source.string() + ":" + name, std::move(lump)});
            continue;
        }
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(source, ec))
            if (e.path().extension() == ".mid") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) out.push_back({f.string(), slurp(f)});
    }
    return out;
}

class RealMusic : public ::testing::TestWithParam<MusicSet> {};

TEST_P(RealMusic, EveryFileBuildsInEveryModeWithEveryBank) {
    auto inputs = midi_inputs(GetParam());
    if (inputs.empty()) GTEST_SKIP() << "absent (Debian package " << GetParam().package << ")";
    std::vector<const Bank*> banks{nullptr};
    Bank wad;
    if (fs::exists(kWad)) {
        wad = load_bank(kWad);
        banks.push_back(&wad);
    }
    const TunePacking all[] = {TunePacking::plain, TunePacking::C, TunePacking::c};
    for (const auto& f : inputs)
        for (VoiceMode mode : {VoiceMode::melodic, VoiceMode::automatic})
            for (const Bank* bank : banks) {
                SCOPED_TRACE(f.name + (bank ? " with the WAD's bank" : ""));
                auto input = read_smf(f.bytes);
                BuiltTune t;
                ASSERT_NO_THROW(t = build_tune(input, options_for(mode, bank)));
                EXPECT_GT(t.report.notes, 0);
                EXPECT_LE(t.report.voices_used, 11);
                ASSERT_NO_THROW(choose_packing(t.image, all));
                // What the builder wrote reads back as the same file.
                EXPECT_EQ(write_smf(read_smf(t.image)), t.image);
            }
    // Fitted to a block as tuneblk build does it: within the driver's positions, read back from
    // the block as built, and built again from its image the same.
    for (const auto& f : inputs) {
        SCOPED_TRACE(f.name);
        BuildOptions o;
        o.bank = banks.back();
        const FitMeasure measures[] = {FitMeasure::merge_drums, FitMeasure::fewer_timbres, FitMeasure::end};
        FittedTune t;
        ASSERT_NO_THROW(t = build_to_fit(read_smf(f.bytes), o, all, measures));
        EXPECT_LE(t.packed.image.size() + (t.packed.packing == formats::TunePacking::c), kLogicalPositions);
        auto block = write_block({t.packed.data});
        EXPECT_EQ(block_tune_image(block, 0), t.packed.image);
        EXPECT_EQ(build_tune(read_smf(t.built.image), o).image, t.built.image);
        EXPECT_EQ(t.built.report.dropped.count("drum notes the bank has no sound for"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, RealMusic, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<MusicSet>& p) { return std::string(p.param.name); });

TEST(RealFiles, WadBankIsItsGenmidiLumpAndPlaysItsDrums) {
    if (!fs::exists(kWad)) GTEST_SKIP() << kWad << " absent (Debian package freedoom)";
    std::vector<uint8_t> lump;
    for (auto& [name, bytes] : wad_lumps(kWad))
        if (name == "GENMIDI") lump = std::move(bytes);
    ASSERT_FALSE(lump.empty());
    Bank from_wad = load_bank(kWad), from_lump = parse_op2(lump.data(), lump.size());
    for (int p = 0; p < 128; ++p) {
        EXPECT_EQ(from_wad.melodic[p].patch, from_lump.melodic[p].patch) << p;
        EXPECT_FALSE(from_wad.melodic[p].name.empty()) << p;
    }
    // Every General MIDI drum note has a sound, at its fixed note.
    midi_test::Midi m;
    for (int n = 35; n <= 81; ++n) {
        ASSERT_TRUE(from_wad.drums[n]) << n;
        m.note(static_cast<uint32_t>(n - 35) * 24, 12, 9, n);
    }
    auto t = build_tune(read_smf(m.bytes()), options_for(VoiceMode::melodic, &from_wad));
    EXPECT_EQ(t.report.notes, 47);
    EXPECT_TRUE(t.report.dropped.empty());
}

}  // namespace
