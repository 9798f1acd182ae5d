// The builder's economy on small constructed files: drums that sound alike share a sound, drum
// notes outside the bank play a near drum, double-voice instruments, tunes that overflow a block.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/block.h"
#include "midi/builder.h"
#include "midi/builder_fit.h"
#include "tests/midi/fixtures.h"

using namespace formats;
using namespace midi;
using midi_test::Midi;

namespace {

bool is_timbre(const SmfEvent& e) { return e.is_meta(0x7F) && e.data.size() == 34 && e.data[4] == 1; }
bool is_note_on(const SmfEvent& e) { return e.kind() == 0x90 && e.data[1] > 0; }

FmPatch patch(uint8_t attack_decay, uint8_t sustain_release, uint8_t multiple = 1) {
    FmPatch p;
    p.mod = {static_cast<uint8_t>(0x20 | multiple), 0x10, attack_decay, sustain_release, 0};
    p.car = {static_cast<uint8_t>(0x20 | multiple), 0x00, attack_decay, sustain_release, 0};
    p.rC0 = 0x06;
    return p;
}

// A kit of the General MIDI range 35 to 81, each drum a sound of its own; the three hi-hats
// differ only in their release, the tambourine is another sound altogether.
Bank test_bank() {
    Bank bank = builtin_bank();
    for (int n = 35; n <= 81; ++n) {
        Instrument d;
        d.patch = patch(static_cast<uint8_t>(0xF0 | (n % 8)), static_cast<uint8_t>(0x20 | (n % 16)), static_cast<uint8_t>(1 + n % 7));
        d.fixed_note = static_cast<uint8_t>(n);
        d.name = "drum " + std::to_string(n);
        bank.drums[n] = d;
    }
    for (int n : {42, 44, 46}) bank.drums[n]->patch = patch(0xF8, static_cast<uint8_t>(0x50 + (n - 40) / 2), 1);
    bank.drums[54]->patch = patch(0xA3, 0x0F, 9);
    for (int n = 0; n < 35; ++n) bank.drums[n].reset();
    for (int n = 82; n < 128; ++n) bank.drums[n].reset();
    return bank;
}

struct Counts {
    int timbres = 0;
    std::vector<int> voices_of_notes;
};

Counts count(const SmfFile& f, int voice = -1) {
    Counts c;
    for (const auto& t : f.tracks)
        for (const auto& e : t.events) {
            if (is_timbre(e) && (voice < 0 || e.data[5] == voice)) ++c.timbres;
            if (e.is_channel() && is_note_on(e)) c.voices_of_notes.push_back(e.channel());
        }
    return c;
}

BuiltTune build(const Midi& m, const Bank& bank, VoiceMode mode, int merge = BuildOptions::kMergeLittle) {
    BuildOptions o;
    o.mode = mode;
    o.bank = &bank;
    o.drum_merge = merge;
    return build_tune(read_smf(m.bytes()), o);
}

TEST(BuilderDrums, HiHatsThatSoundAlikeShareOneSoundAndOthersKeepTheirOwn) {
    Bank bank = test_bank();
    Midi hats;
    for (int i = 0; i < 32; ++i) hats.note(static_cast<uint32_t>(i) * 24, 12, 9, i % 4 == 3 ? 46 : i % 2 ? 44 : 42);
    auto merged = build(hats, bank, VoiceMode::percussive);
    EXPECT_EQ(count(merged.file, 10).timbres, 1);
    ASSERT_EQ(merged.report.drums_merged.size(), 2u);
    EXPECT_EQ(merged.report.drums_merged[0], "drum 44 (drum 44) plays with the sound of drum 42 (drum 42)");
    // Each keeps its own pitch.
    std::set<int> pitches;
    for (const auto& t : merged.file.tracks)
        for (const auto& e : t.events)
            if (e.status == 0x9A && e.data[1] > 0) pitches.insert(e.data[0]);
    EXPECT_EQ(pitches, (std::set<int>{42, 44, 46}));
    // Without merging, each change of hi-hat is a timbre event.
    EXPECT_EQ(count(build(hats, bank, VoiceMode::percussive, BuildOptions::kMergeNone).file, 10).timbres, 32);

    // A tambourine between the hats is a sound of its own, unless everything on the voice merges.
    Midi mixed;
    for (int i = 0; i < 16; ++i) mixed.note(static_cast<uint32_t>(i) * 24, 12, 9, i % 2 ? 54 : 42);
    EXPECT_EQ(count(build(mixed, bank, VoiceMode::percussive).file, 10).timbres, 16);
    EXPECT_EQ(count(build(mixed, bank, VoiceMode::percussive, BuildOptions::kMergeAll).file, 10).timbres, 1);

    // Merged hardest, the sound of each stretch of 16 beats is that of its most frequent drum:
    // hi-hats in the first, the tambourine in the second.
    Midi stretches;
    for (uint32_t i = 0; i < 64; ++i) {
        bool second = i >= 32;
        stretches.note(i * 48, 12, 9, (i % 4 == 0) != second ? 54 : 42);
    }
    auto two = build(stretches, bank, VoiceMode::percussive, BuildOptions::kMergeAll);
    std::vector<uint32_t> loads;
    for (const auto& t : two.file.tracks)
        for (const auto& e : t.events)
            if (is_timbre(e) && e.data[5] == 10) loads.push_back(e.time);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0], 0u);
    EXPECT_NEAR(loads[1], 32 * 48, 2);  // on the driver's tick grid
}

TEST(BuilderDrums, NotesOutsideTheBankPlayTheNearestDrumOfTheirFamily) {
    Bank bank = test_bank();
    EXPECT_EQ(builder::bank_drum(bank, 38), 38);
    EXPECT_EQ(builder::bank_drum(bank, 27), 54);  // High Q: the nearest other percussion
    EXPECT_EQ(builder::bank_drum(bank, 86), 50);  // a surdo: the nearest tom
    EXPECT_EQ(builder::bank_drum(bank, 82), 81);  // shaker: other percussion
    bank.drums[42].reset();
    bank.drums[44].reset();
    bank.drums[46].reset();
    EXPECT_FALSE(builder::bank_drum(bank, 42));  // no hi-hat at all: nothing to stand in
    Midi m;
    m.note(0, 10, 9, 27).note(24, 10, 9, 86).note(48, 10, 9, 36).note(72, 10, 9, 42);
    for (VoiceMode mode : {VoiceMode::percussive, VoiceMode::melodic}) {
        auto b = build(m, bank, mode);
        EXPECT_EQ(b.report.notes, 4);
        EXPECT_EQ(b.report.notes_played, 3);
        EXPECT_EQ(b.report.drums_substituted, 2);
        EXPECT_EQ(b.report.drum_substitutes, (std::map<std::string, int>{{"27 -> 54", 1}, {"86 -> 50", 1}}));
        EXPECT_EQ(b.report.dropped.at("drum notes the bank has no sound for"), 1);
    }
}

TEST(BuilderVoices, DoubleVoiceInstrumentsPlayTheirSecondVoiceWhereOneIsFree) {
    Bank bank = builtin_bank();
    bank.melodic[5].second = SecondVoice{patch(0xF2, 0x35, 2), 12, 0.25};
    bank.melodic[5].note_offset = 0;
    Midi m;
    m.program(0, 0, 5).bend(0, 0, 8192).note(0, 96, 0, 60);
    auto one = build(m, bank, VoiceMode::melodic);
    EXPECT_EQ(one.report.notes_played, 1);
    EXPECT_EQ(one.report.second_voices, 1);
    std::vector<std::pair<int, int>> notes;  // voice, note
    std::map<int, int> bends;                // voice, last bend
    for (const auto& t : one.file.tracks)
        for (const auto& e : t.events) {
            if (e.is_channel() && is_note_on(e)) notes.push_back({e.channel(), e.data[0]});
            if (e.kind() == 0xE0) bends[e.channel()] = e.data[0] | e.data[1] << 7;
        }
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{0, 60}, {1, 72}}));
    EXPECT_EQ(bends[0], 8192);
    EXPECT_EQ(bends[1], 8192 + 1024);  // a quarter semitone up with the range of 2
    EXPECT_EQ(count(one.file).timbres, 2);

    // Nine voices: a chord of six double-voice notes plays four second voices, then the sixth
    // note takes one of them (withdrawn: it would be keyed off in its own tick); a seventh note
    // that finds every voice busy takes another second voice rather than cutting a note.
    Midi chord;
    chord.program(0, 0, 5);
    for (int i = 0; i < 6; ++i) chord.note(0, 96, 0, 60 + 2 * i);
    chord.program(10, 1, 0).note(10, 40, 1, 40);
    auto full = build(chord, bank, VoiceMode::melodic);
    EXPECT_EQ(full.report.notes_played, 7);
    EXPECT_EQ(full.report.notes_cut, 0);
    EXPECT_EQ(full.report.second_voices, 3);
    EXPECT_EQ(full.report.second_voices_missed, 4);  // two found no voice, two gave way
}

// A quiet channel of many notes and a loud one of few: more than a block holds.
Midi overflowing() {
    Midi m(96, 2);
    for (uint32_t i = 0; i < 20000; ++i) m.note(i * 12, 6, 1, 40 + static_cast<int>(i % 24), 20, 1);
    for (uint32_t i = 0; i < 200; ++i) m.note(i * 1200, 600, 0, 60, 120);
    return m;
}

TEST(BuilderFit, ATuneTooLongForABlockGivesWayAsAllowed) {
    auto input = read_smf(overflowing().bytes());
    std::vector<TunePacking> packings{TunePacking::plain, TunePacking::C, TunePacking::c};
    BuildOptions o;
    EXPECT_THROW(build_to_fit(input, o, packings, {}), midi::SmfError);

    std::vector<FitMeasure> end{FitMeasure::end};
    auto cut = build_to_fit(input, o, packings, end);
    ASSERT_TRUE(cut.built.report.stopped_at_s);
    EXPECT_LT(*cut.built.report.stopped_at_s, cut.built.report.length_s);
    EXPECT_LE(cut.packed.image.size() + (cut.packed.packing == formats::TunePacking::c), kLogicalPositions);
    EXPECT_LE(cut.packed.data.size(), kLargestTuneData);
    EXPECT_NE(cut.why_stopped.find("more than the 65,536 positions the driver addresses"), std::string::npos)
        << cut.why_stopped;
    // The block reads back as the image built.
    auto block = write_block({cut.packed.data});
    EXPECT_EQ(block_tune_image(block, 0), cut.packed.image);

    std::vector<FitMeasure> quiet_first{FitMeasure::drop_quietest, FitMeasure::end};
    auto dropped = build_to_fit(input, o, packings, quiet_first);
    EXPECT_FALSE(dropped.built.report.stopped_at_s);
    EXPECT_EQ(dropped.built.report.channels_dropped, (std::vector<int>{1}));
    EXPECT_EQ(dropped.gave_way, (std::vector<std::string>{"channel 2 left out (the quietest)"}));
    EXPECT_EQ(dropped.built.report.notes_played, 200);
}

TEST(BuilderFit, ChordsOfEightSoundsFitWholeWhenEachSoundHasVoicesOfItsOwn) {
    // Eight instruments take turns with three-note chords on nine voices: nearly every chord
    // loads timbres, and those fill the block long before the end.
    Midi m;
    for (int c = 0; c < 8; ++c) m.program(0, c, 8 * c);
    for (uint32_t i = 0; i < 2000; ++i) {
        int c = static_cast<int>(i % 8);
        for (int k = 0; k < 3; ++k) m.note(i * 24, 30, c, 48 + 4 * k + static_cast<int>(i % 5));
    }
    auto input = read_smf(m.bytes());
    std::vector<TunePacking> packings{TunePacking::plain, TunePacking::C, TunePacking::c};
    BuildOptions o;
    o.mode = VoiceMode::melodic;
    std::vector<FitMeasure> end{FitMeasure::end};
    auto stopped = build_to_fit(input, o, packings, end);
    ASSERT_TRUE(stopped.built.report.stopped_at_s);
    EXPECT_GT(stopped.built.report.timbre_events, stopped.built.report.notes_played / 2);

    std::vector<FitMeasure> sounds{FitMeasure::fewer_timbres, FitMeasure::end};
    auto whole = build_to_fit(input, o, packings, sounds);
    EXPECT_FALSE(whole.built.report.stopped_at_s);
    // A sound's voices sound one note each per driver tick: the rest of its chord is cut.
    EXPECT_GT(whole.built.report.notes_played, 3000);
    EXPECT_LT(whole.built.report.notes_played, 6000);
    EXPECT_LT(whole.built.report.timbre_events, whole.built.report.notes_played / 4);
    ASSERT_EQ(whole.gave_way.size(), 1u);
    EXPECT_NE(whole.gave_way[0].find("each sound given voices of its own in"), std::string::npos) << whole.gave_way[0];
}

TEST(BuilderImage, MergedTracksPlayEveryEventInTheSameOrder) {
    Midi m;
    m.program(0, 0, 0).program(0, 1, 40).program(0, 9, 0);
    for (uint32_t i = 0; i < 64; ++i) {
        m.note(i * 24, 20, 0, 60 + static_cast<int>(i % 7)).note(i * 24, 40, 1, 40 + static_cast<int>(i % 3));
        if (i % 2) m.note(i * 24, 5, 9, i % 4 == 1 ? 42 : 38).bend(i * 24 + 3, 0, 8192 + static_cast<int>(i) * 50);
        if (i % 16 == 0) m.tempo(i * 24, 400000 + i * 1000);
    }
    auto events_in_play_order = [](const SmfFile& f) {
        struct At {
            uint32_t time;
            size_t track;
            const SmfEvent* e;
        };
        std::vector<At> all;
        for (size_t t = 0; t < f.tracks.size(); ++t)
            for (const auto& e : f.tracks[t].events)
                if (!e.is_meta(0x01)) all.push_back({e.time, t, &e});  // gap fillers differ by track
        std::stable_sort(all.begin(), all.end(), [](const At& a, const At& b) {
            return a.time != b.time ? a.time < b.time : a.track < b.track;
        });
        std::vector<std::tuple<uint32_t, int, int, std::vector<uint8_t>>> out;
        for (const auto& a : all) out.emplace_back(a.time, a.e->status, a.e->meta_type, a.e->data);
        return out;
    };
    for (VoiceMode mode : {VoiceMode::melodic, VoiceMode::percussive}) {
        BuildOptions many, few;
        many.mode = few.mode = mode;
        many.fewest_tracks = false;
        auto input = read_smf(m.bytes());
        auto a = build_tune(input, many), b = build_tune(input, few);
        EXPECT_LT(b.file.tracks.size(), a.file.tracks.size());
        EXPECT_LT(b.image.size(), a.image.size());
        EXPECT_EQ(events_in_play_order(a.file), events_in_play_order(b.file));
    }
}

TEST(BuilderImage, FewTracksAndABuildOfTheBuiltTuneKeepsIt) {
    Midi m;
    m.program(0, 0, 0).program(0, 1, 40);
    for (uint32_t i = 0; i < 8; ++i) m.note(i * 48, 40, 0, 60).note(i * 48 + 24, 20, 1, 67);
    auto b = build_tune(read_smf(m.bytes()), {});
    // Two voices and the tune's settings: the settings go with a voice's track; the voices,
    // which take turns, keep a track each for their running status.
    EXPECT_EQ(b.file.tracks.size(), 2u);
    Midi few;
    few.note(0, 40, 0, 60).note(0, 40, 1, 64);
    EXPECT_EQ(build_tune(read_smf(few.bytes()), {}).file.tracks.size(), 1u);
    // The built tune is already a tune for the driver: built again it stays byte for byte.
    auto again = build_tune(read_smf(b.image), {});
    EXPECT_TRUE(again.report.passthrough);
    EXPECT_EQ(again.image, b.image);
}

}  // namespace
