// The demo block: every tune builds with the demo's bank without a cut note, the block fits,
// the lengths are the ones the README gives, the loop ends cleanly on its bar line, and the
// DEMO.BLK that the build wrote names its tunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "examples/demo/song.h"
#include "midi/bank.h"
#include "formats/block.h"
#include "formats/block_check.h"
#include "midi/builder.h"

namespace {

// Title and length, as the README's demo section lists them (by key, 1 to 5).
struct Expected {
    const char* title;
    const char* length;  // m:ss
    double seconds() const { return 60.0 * (length[0] - '0') + std::stoi(length + 2); }
};
const Expected kExpected[] = {
    {"Groove in E Dorian", "1:16"},
    {"Greensleeves (traditional)", "1:34"},
    {"Slide Blues in G", "1:31"},
    {"Variations on Ode to Joy (Beethoven)", "1:51"},
    {"Night Loop in A minor (repeats)", "0:40"},
};

formats::Bank demo_bank(const std::vector<demo::Tune>& tunes) {
    formats::Bank bank = formats::builtin_bank();
    for (const auto& [program, p] : demo::demo_patches(tunes)) {
        formats::Instrument ins;
        ins.patch = p.fm;
        ins.name = p.name;
        bank.melodic[static_cast<size_t>(program)] = ins;
    }
    return bank;
}

TEST(DemoBlock, EveryTuneBuildsWithoutCutsAndTheBlockFits) {
    const auto tunes = demo::all_tunes();
    ASSERT_EQ(tunes.size(), std::size(kExpected));
    const formats::Bank bank = demo_bank(tunes);
    formats::BuildOptions options;
    options.bank = &bank;
    std::vector<std::vector<uint8_t>> packed;
    double total = 0;
    for (size_t i = 0; i < tunes.size(); ++i) {
        SCOPED_TRACE(tunes[i].file);
        const auto built = formats::build_tune(tunes[i].song.file(), options);
        const auto& r = built.report;
        EXPECT_EQ(tunes[i].song.title(), kExpected[i].title);
        EXPECT_EQ(r.notes_cut, 0);
        EXPECT_EQ(r.pedal_notes_shortened, 0);
        EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        EXPECT_TRUE(r.dropped.empty()) << r.dropped.begin()->first;
        EXPECT_GE(r.length_s, 30.0);
        EXPECT_LE(r.length_s, 120.0);
        EXPECT_NEAR(r.length_s, kExpected[i].seconds(), 1.0) << kExpected[i].length;
        // Timbre changes stay few: the parts keep their voices.
        EXPECT_LE(r.timbre_events, 30);
        total += r.length_s;
        const formats::TunePacking all[] = {formats::TunePacking::plain, formats::TunePacking::C, formats::TunePacking::c};
        packed.push_back(formats::choose_packing(built.image, all).data);
    }
    EXPECT_GE(total, 300.0);
    std::vector<uint8_t> block;
    ASSERT_NO_THROW(block = formats::write_block(packed));
    EXPECT_LE(block.size(), formats::kMaxLoadedBytes);
}

TEST(DemoBlock, TunesUseSeveralPatchesOfTheirOwn) {
    const auto tunes = demo::all_tunes();
    std::set<int> programs;
    for (const auto& t : tunes) {
        EXPECT_GE(t.song.patches().size(), 3u) << t.file;
        for (const auto& p : t.song.patches()) programs.insert(p.program);
    }
    EXPECT_EQ(programs.size(), demo::demo_patches(tunes).size());
}

// The loop repeats from its end: nothing may sound across the bar line it ends on.
TEST(DemoBlock, LoopEndsOnItsBarLineWithEveryNoteLetGo) {
    const auto tunes = demo::all_tunes();
    const auto file = tunes.back().song.file();
    ASSERT_FALSE(file.tracks.empty());
    const uint32_t end = file.tracks[0].end_time;
    EXPECT_EQ(end % (4 * demo::Q), 0u);
    for (const auto& tr : file.tracks) {
        EXPECT_EQ(tr.end_time, end);
        std::set<std::pair<int, int>> held;
        for (const auto& e : tr.events) {
            if (!e.is_channel()) continue;
            const std::pair<int, int> key{e.channel(), e.data[0]};
            if (e.kind() == 0x90 && e.data[1]) held.insert(key);
            else if (e.kind() == 0x80 || e.kind() == 0x90) held.erase(key);
            EXPECT_LT(e.time, end);
        }
        EXPECT_TRUE(held.empty());
    }
}

TEST(DemoBlock, TheBuiltBlockNamesItsTunes) {
    std::ifstream in(DEMO_BLOCK_PATH, std::ios::binary);
    ASSERT_TRUE(in) << DEMO_BLOCK_PATH;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto check = formats::check_block(bytes);
    EXPECT_TRUE(check.errors.empty());
    ASSERT_EQ(check.count, std::size(kExpected));
    for (size_t i = 0; i < check.tunes.size(); ++i) {
        EXPECT_TRUE(check.tunes[i].errors.empty()) << i;
        EXPECT_EQ(check.tunes[i].events.name, kExpected[i].title);
    }
}

}  // namespace
