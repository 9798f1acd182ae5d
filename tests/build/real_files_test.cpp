// Real General MIDI files and a real instrument bank, from Debian packages when they are
// installed (openttd-openmsx, freedoom); skipped otherwise. scripts/measure-build-cuts prints
// the cut figures for the same files.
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

const fs::path kMidiDir = "/usr/share/games/openttd/baseset/openmsx";
const fs::path kWad = "/usr/share/games/doom/freedoom2.wad";

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> midi_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kMidiDir, ec))
        if (e.path().extension() == ".mid") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(RealFiles, EveryFileBuildsInEveryModeWithEveryBank) {
    auto files = midi_files();
    if (files.empty()) GTEST_SKIP() << kMidiDir << " absent (Debian package openttd-openmsx)";
    std::vector<const Bank*> banks{nullptr};
    Bank wad;
    if (fs::exists(kWad)) {
        wad = load_bank(kWad);
        banks.push_back(&wad);
    }
    const TunePacking all[] = {TunePacking::plain, TunePacking::C, TunePacking::c};
    for (const auto& f : files)
        for (VoiceMode mode : {VoiceMode::melodic, VoiceMode::automatic})
            for (const Bank* bank : banks) {
                SCOPED_TRACE(f.filename().string() + (bank ? " with the WAD's bank" : ""));
                auto input = read_smf(slurp(f));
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
    auto bytes = slurp(kWad);
    auto le32 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
    std::vector<uint8_t> lump;
    for (uint32_t i = 0, dir = le32(8); i < le32(4); ++i)
        if (std::string(reinterpret_cast<const char*>(&bytes[dir + 16 * i + 8]), 7) == "GENMIDI")
            lump.assign(bytes.begin() + le32(dir + 16 * i), bytes.begin() + le32(dir + 16 * i) + le32(dir + 16 * i + 4));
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
