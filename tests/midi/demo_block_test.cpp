// The demo block: every tune builds with the demo's bank without a cut note, the block fits,
// the lengths are the ones the README gives, the loop ends cleanly on its bar line, and the
// DEMO.BLK that the build wrote names its tunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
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
    {"Night Loop in A minor", "0:40"},
};

midi::Bank demo_bank(const std::vector<demo::Tune>& tunes) {
    midi::Bank bank = midi::builtin_bank();
    for (const auto& [program, p] : demo::demo_patches(tunes)) {
        midi::Instrument ins;
        ins.patch = p.fm;
        ins.name = p.name;
        bank.melodic[static_cast<size_t>(program)] = ins;
    }
    return bank;
}

TEST(DemoBlock, EveryTuneBuildsWithoutCutsAndTheBlockFits) {
    const auto tunes = demo::all_tunes();
    ASSERT_EQ(tunes.size(), std::size(kExpected));
    const midi::Bank bank = demo_bank(tunes);
    midi::BuildOptions options;
    options.bank = &bank;
    std::vector<std::vector<uint8_t>> packed;
    double total = 0;
    for (size_t i = 0; i < tunes.size(); ++i) {
        SCOPED_TRACE(tunes[i].file);
        const auto built = midi::build_tune(tunes[i].song.file(), options);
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

// The score notation the tunes are written in: pitches, lengths that carry on, dots, triplets,
// ties, relative keys, and a slip that stops the build.
TEST(DemoNotation, PitchesLengthsAndSlips) {
    EXPECT_EQ(demo::key_of("c4"), 60);
    EXPECT_EQ(demo::key_of("a4"), 69);
    EXPECT_EQ(demo::key_of("bb3"), 58);
    EXPECT_EQ(demo::key_of("f#5"), 78);
    EXPECT_THROW(demo::key_of("h4"), std::invalid_argument);
    EXPECT_THROW(demo::key_of("c"), std::invalid_argument);

    demo::Song s("t", 120);
    const uint32_t Q = demo::Q;
    EXPECT_EQ(s.line(0, 0, "c4:4 d4 e4:8. f4:16 | r:2 g4:8t a4 b4 c5:2+8", 100), 8 * Q + Q / 2);
    EXPECT_EQ(s.riff(1, 0, 40, "0:8 7:8 12:4", 90), 2 * Q);
    std::vector<int> keys;
    for (const auto& tr : s.file().tracks)
        for (const auto& e : tr.events)
            if (e.kind() == 0x90) keys.push_back(e.data[0]);
    EXPECT_EQ(keys, (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72, 40, 47, 52}));
    EXPECT_THROW(s.line(0, 0, "c4:7", 100), std::invalid_argument);
    EXPECT_THROW(s.line(0, 0, "c4:4x", 100), std::invalid_argument);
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
