// Real General MIDI files and a real instrument bank, from Debian packages when they are
// installed (openttd-openmsx, simutrans-data, planetblupi-music-midi, freedink-data, and the
// music lumps and bank of freedoom's WADs); skipped otherwise. scripts/measure-build-cuts
// prints the cut figures for the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/bank.h"
#include "formats/block.h"
#include "formats/builder.h"
#include "tests/build/fixtures.h"

using namespace formats;
namespace fs = std::filesystem;

namespace {

const fs::path kMidiDirs[] = {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/games/simutrans/music",
                              "/usr/share/planetblupi/music", "/usr/share/games/dink/dink/Sound"};
const fs::path kWads[] = {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"};
const fs::path kWad = kWads[1];

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lumps of a WAD file, by name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> wad_lumps(const fs::path& wad) {
    auto bytes = slurp(wad);
    auto le32 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (uint32_t i = 0, dir = le32(8); i < le32(4); ++i) {
        size_t entry = dir + 16 * size_t{i};
        std::string name(reinterpret_cast<const char*>(&bytes[entry + 8]), 8);
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        auto first = bytes.begin() + le32(entry);
        out.emplace_back(name, std::vector<uint8_t>(first, first + le32(entry + 4)));
    }
    return out;
}

struct MidiInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<MidiInput> midi_inputs() {
    std::vector<MidiInput> out;
    for (const auto& dir : kMidiDirs) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".mid") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) out.push_back({f.string(), slurp(f)});
    }
    for (const auto& wad : kWads)
        if (fs::exists(wad))
            for (auto& [name, lump] : wad_lumps(wad))
                if (lump.size() > 4 && std::equal(lump.begin(), lump.begin() + 4, "MThd"))
                    out.push_back({wad.string() + ":" + name, std::move(lump)});
    return out;
}

TEST(RealFiles, EveryFileBuildsInEveryModeWithEveryBank) {
    auto inputs = midi_inputs();
    if (inputs.empty()) GTEST_SKIP() << "no Debian package with General MIDI music installed (openttd-openmsx, ...)";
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
                ASSERT_NO_THROW(t = build_tune(input, {mode, bank, std::nullopt}));
                EXPECT_GT(t.report.notes, 0);
                EXPECT_LE(t.report.voices_used, 11);
                ASSERT_NO_THROW(choose_packing(t.image, all));
                // What the builder wrote reads back as the same file.
                EXPECT_EQ(write_smf(read_smf(t.image)), t.image);
            }
}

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
    build_test::Midi m;
    for (int n = 35; n <= 81; ++n) {
        ASSERT_TRUE(from_wad.drums[n]) << n;
        m.note(static_cast<uint32_t>(n - 35) * 24, 12, 9, n);
    }
    auto t = build_tune(read_smf(m.bytes()), {VoiceMode::melodic, &from_wad, std::nullopt});
    EXPECT_EQ(t.report.notes, 47);
    EXPECT_TRUE(t.report.dropped.empty());
}

}  // namespace
