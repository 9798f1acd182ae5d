// A tune's image turned into a General MIDI file: notes end where the driver ends them, each on
// the channel and key a GM player needs, with programs, loudness, bends and time kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "midi/builder.h"
#include "midi/gm_export.h"
#include "tests/midi/fixtures.h"

namespace {

using midi::SmfEvent;
using midi::SmfFile;
using midi::Timbre;

const midi::Bank& bank() { return midi::builtin_bank(); }

Timbre program_timbre(int p) { return midi::timbre_from_patch(bank().melodic[p].patch); }
Timbre drum_timbre(int d) { return midi::timbre_from_patch(bank().drums[d]->patch); }
// The one-slot percussive voices' form, as the builder loads them.
Timbre single_drum_timbre(int d) {
    const auto& p = bank().drums[d]->patch;
    return midi::single_operator_timbre(p.car, p.rC0);
}

// A tune in the driver's own dialect: channel n is voice n, board events load timbres and set
// the mode and the bend range.
struct Tune : midi_test::Midi {
    Tune() : Midi(96, 1) {}
    Tune& board(uint32_t t, int code, std::vector<int> payload) {
        std::vector<int> data{0, 0, 0x3F, code >> 8, code & 0xFF};
        data.insert(data.end(), payload.begin(), payload.end());
        SmfEvent e;
        e.time = t;
        e.status = 0xFF;
        e.meta_type = 0x7F;
        for (int d : data) e.data.push_back(static_cast<uint8_t>(d));
        add(std::move(e), 0);
        return *this;
    }
    Tune& timbre(uint32_t t, int voice, const Timbre& timbre) {
        std::vector<int> payload{voice};
        payload.insert(payload.end(), timbre.begin(), timbre.end());
        return board(t, 1, payload);
    }
    Tune& mode(uint32_t t, int percussive) { return board(t, 2, {percussive}); }
    Tune& range(uint32_t t, int semitones) { return board(t, 3, {semitones}); }
    Tune& end(uint32_t t) {
        file.tracks[0].end_time = t;
        return *this;
    }
    midi::GmExport gm() const { return midi::gm_from_tune(file, bank()); }
};

// A sounding note of the output: channel, key, velocity, start and end.
struct Note {
    int channel, key, velocity;
    uint32_t on, off;
    bool operator==(const Note&) const = default;
};

std::vector<const SmfEvent*> merged(const SmfFile& f) {
    std::vector<const SmfEvent*> events;
    for (const auto& t : f.tracks)
        for (const auto& e : t.events) events.push_back(&e);
    std::stable_sort(events.begin(), events.end(), [](auto a, auto b) { return a->time < b->time; });
    return events;
}

// The notes as a GM player sounds them; a note-on of a key still sounding, or a key never let
// go, fails the test.
std::vector<Note> notes_of(const SmfFile& f) {
    std::map<std::pair<int, int>, Note> open;
    std::vector<Note> notes;
    for (const SmfEvent* e : merged(f)) {
        if (!e->is_channel() || (e->kind() != 0x80 && e->kind() != 0x90)) continue;
        std::pair key{e->channel(), int{e->data[0]}};
        if (e->kind() == 0x90 && e->data[1] > 0) {
            EXPECT_FALSE(open.contains(key)) << "key " << key.second << " of channel " << key.first
                                             << " struck again while sounding, at " << e->time;
            open[key] = {key.first, key.second, e->data[1], e->time, 0};
        } else if (auto it = open.find(key); it != open.end()) {
            it->second.off = e->time;
            notes.push_back(it->second);
            open.erase(it);
        }
    }
    for (const auto& [key, n] : open) ADD_FAILURE() << "key " << key.second << " of channel " << key.first << " never let go";
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return std::tie(a.on, a.channel) < std::tie(b.on, b.channel); });
    return notes;
}

// Channel events of one kind (0xB0, 0xC0, 0xE0) on a channel: (time, data bytes).
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> events_of(const SmfFile& f, int kind, int channel) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    for (const SmfEvent* e : merged(f))
        if (e->is_channel() && e->kind() == kind && e->channel() == channel) out.push_back({e->time, e->data});
    return out;
}

std::vector<int> programs_of(const SmfFile& f, int channel) {
    std::vector<int> out;
    for (const auto& [t, d] : events_of(f, 0xC0, channel)) out.push_back(d[0]);
    return out;
}

TEST(GmExport, EveryNoteEndsWhereTheDriverEndsIt) {
    Tune tune;
    tune.timbre(0, 0, program_timbre(0)).timbre(0, 1, program_timbre(0)).timbre(0, 7, program_timbre(0));
    tune.on(0, 0, 60).on(10, 0, 64).off(20, 0, 99);  // the next note-on ends a note; any note-off ends it
    tune.on(0, 1, 48).on(30, 1, 48, 0);               // a note-on of velocity 0 ends it
    tune.on(5, 7, 72);                                // voice 7 loses its melodic note to the mode change
    tune.mode(40, 1);
    tune.on(0, 2, 50);                                // left sounding: ends with the tune
    tune.end(90);
    auto gm = tune.gm();
    const int v = midi::gm::velocity_for(100);
    std::vector<Note> expected{{0, 60, v, 0, 10}, {1, 48, v, 0, 30}, {2, 50, v, 0, 90}, {7, 72, v, 5, 40}, {0, 64, v, 10, 20}};
    std::sort(expected.begin(), expected.end(), [](const Note& a, const Note& b) { return std::tie(a.on, a.channel) < std::tie(b.on, b.channel); });
    EXPECT_EQ(notes_of(gm.file), expected);
    for (const auto& t : gm.file.tracks) EXPECT_EQ(t.end_time, 90u);
}

TEST(GmExport, VoicesTheModeLacksPlayNothing) {
    Tune tune;
    tune.timbre(0, 9, program_timbre(40));  // melodic mode has no voice 9: the driver ignores both
    tune.on(0, 9, 60).on(0, 11, 60).off(10, 9, 60); tune.end(20);
    EXPECT_TRUE(notes_of(tune.gm().file).empty());
}

TEST(GmExport, PercussiveVoicesPlayGeneralMidiDrums) {
    struct Case {
        int voice;
        std::optional<Timbre> timbre;
        int played, drum;
    };
    Timbre foreign{};
    foreign[1] = 15, foreign[14] = 15, foreign[12] = 1, foreign[26] = 3;  // like no drum of the bank
    const Case cases[] = {
        {6, drum_timbre(36), 36, 36},         // 35 and 36 share a sound: the note played names it
        {7, single_drum_timbre(38), 60, 38},
        {8, single_drum_timbre(45), 50, 45},  // the toms share a sound, told apart by their notes
        {8, single_drum_timbre(50), 60, 50},
        {9, single_drum_timbre(49), 84, 49},
        {9, single_drum_timbre(57), 86, 57},
        {10, single_drum_timbre(42), 96, 42},
        {10, single_drum_timbre(46), 96, 46},
        {6, std::nullopt, 40, 36},  // no timbre, or none near: the voice's own drum
        {8, foreign, 43, 41},
        {8, foreign, 58, 48},
        {9, foreign, 80, 49},
        {10, foreign, 80, 42},
    };
    for (const Case& c : cases) {
        Tune tune;
        tune.mode(0, 1);
        if (c.timbre) tune.timbre(0, c.voice, *c.timbre);
        tune.on(10, c.voice, c.played, 90); tune.end(50);
        auto gm = tune.gm();
        auto notes = notes_of(gm.file);
        ASSERT_EQ(notes.size(), 1u) << "voice " << c.voice;
        EXPECT_EQ(notes[0].channel, 9) << "voice " << c.voice;
        EXPECT_EQ(notes[0].key, c.drum) << "voice " << c.voice << " at " << c.played;
        EXPECT_EQ(gm.report.drum_notes, 1);
    }
}

TEST(GmExport, DrumsOnMelodicVoicesAndDrumsThatShareAKey) {
    Tune tune;
    tune.timbre(0, 3, drum_timbre(38)).on(0, 3, 60).off(10, 3, 60);  // melodic mode plays drums on melodic voices
    tune.mode(20, 1).timbre(20, 7, single_drum_timbre(38)).timbre(20, 3, drum_timbre(38));
    tune.on(30, 7, 60).on(35, 3, 60); tune.end(60);  // one key for two voices: the first ends at the second
    auto notes = notes_of(tune.gm().file);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(std::tuple(notes[0].channel, notes[0].key, notes[0].off), std::tuple(9, 38, 10u));
    EXPECT_EQ(std::tuple(notes[1].channel, notes[1].key, notes[1].on, notes[1].off), std::tuple(9, 38, 30u, 35u));
    EXPECT_EQ(std::tuple(notes[2].on, notes[2].off), std::tuple(35u, 60u));
}

TEST(GmExport, AProgramChangeWheneverTheVoicesSoundChanges) {
    Timbre near = program_timbre(24);
    near[3] = static_cast<uint8_t>(near[3] - 1);  // a shade slower attack than the guitar
    Timbre far{};
    far[1] = 15, far[14] = 15, far[12] = 1, far[26] = 3, far[27] = 3;
    Tune tune;
    tune.timbre(0, 0, program_timbre(40)).on(0, 0, 60).on(10, 0, 62);  // 40 and 41 share a sound: the first
    tune.timbre(20, 0, program_timbre(0)).on(20, 0, 60);
    tune.timbre(30, 0, near).on(30, 0, 60);
    tune.timbre(40, 0, far).on(40, 0, 60);
    tune.on(50, 1, 60);  // never given a timbre: the driver's own sound, the default program
    tune.end(60);
    auto gm = tune.gm();
    EXPECT_EQ(programs_of(gm.file, 0), (std::vector<int>{40, 0, 24, midi::kGmDefaultProgram}));
    EXPECT_EQ(programs_of(gm.file, 1), (std::vector<int>{midi::kGmDefaultProgram}));
    EXPECT_EQ(gm.report.sounds_by_default, 1);
    EXPECT_EQ(gm.report.program_changes, 5);
}

TEST(GmExport, ABanksNoteOffsetIsTakenBackOffThePlayedNote) {
    midi::Bank shifted = bank();
    shifted.melodic[33].note_offset = -12;
    shifted.melodic[33].patch.mod.r20 = 0x0F;  // a sound of its own
    Tune tune;
    tune.timbre(0, 0, midi::timbre_from_patch(shifted.melodic[33].patch)).on(0, 0, 36); tune.end(10);
    auto gm = midi::gm_from_tune(tune.file, shifted);
    EXPECT_EQ(programs_of(gm.file, 0), std::vector<int>{33});
    EXPECT_EQ(notes_of(gm.file).at(0).key, 48);
}

TEST(GmExport, LoudnessMapsBackToWhatTheBuilderReads) {
    // Every volume the builder gives a note comes back as a velocity that gives it again.
    std::set<int> volumes;
    for (int v = 1; v <= 127; ++v) volumes.insert(midi::builder::loudness(v, 127, 127));
    for (int volume : volumes)
        EXPECT_EQ(midi::builder::loudness(midi::gm::velocity_for(volume), 127, 127), volume) << volume;
    EXPECT_EQ(midi::gm::velocity_for(127), 127);
    EXPECT_EQ(midi::builder::loudness(midi::gm::velocity_for(3), 127, 127), *volumes.begin());  // the quietest

    // Pressure changes the sounding note's volume: the channel's expression follows, and goes
    // back to full for the next note.
    Tune tune;
    tune.timbre(0, 0, program_timbre(0)).on(0, 0, 60, 120).ev(10, 0xD0, {70}).on(20, 0, 62, 120); tune.end(30);
    auto gm = tune.gm();
    auto cc = events_of(gm.file, 0xB0, 0);
    std::vector<std::pair<uint32_t, int>> expression;
    for (const auto& [t, d] : cc)
        if (d[0] == 11) expression.push_back({t, d[1]});
    int velocity = midi::gm::velocity_for(120);
    ASSERT_EQ(expression.size(), 2u);
    EXPECT_EQ(midi::builder::loudness(velocity, 127, expression[0].second), 70);
    EXPECT_EQ(expression[0].first, 10u);
    EXPECT_EQ(expression[1], (std::pair<uint32_t, int>{20, 127}));
    EXPECT_TRUE(std::any_of(cc.begin(), cc.end(), [](const auto& e) { return e.second == std::vector<uint8_t>{7, 127}; }));
}

TEST(GmExport, BendsKeepTheTunesRange) {
    Tune tune;
    tune.timbre(0, 0, program_timbre(0)).on(0, 0, 60).bend(5, 0, 1000);
    tune.range(10, 20).bend(15, 0, 16000).on(20, 1, 60); tune.end(30);  // the driver holds a range to 12
    auto gm = tune.gm();
    auto rpn = [&](int c) {
        std::vector<std::pair<uint32_t, int>> set;  // (time, range) of each data entry under RPN 0
        int msb = 127, lsb = 127;
        for (const auto& [t, d] : events_of(gm.file, 0xB0, c)) {
            if (d[0] == 101) msb = d[1];
            if (d[0] == 100) lsb = d[1];
            if (d[0] == 6 && msb == 0 && lsb == 0) set.push_back({t, d[1]});
        }
        return set;
    };
    // The driver starts at 1 semitone; voice 1 starts after the range changed.
    EXPECT_EQ(rpn(0), (std::vector<std::pair<uint32_t, int>>{{0, 1}, {10, 12}}));
    EXPECT_EQ(rpn(1), (std::vector<std::pair<uint32_t, int>>{{20, 12}}));
    auto bends = events_of(gm.file, 0xE0, 0);
    ASSERT_EQ(bends.size(), 2u);
    EXPECT_EQ(bends[0].second, (std::vector<uint8_t>{1000 & 0x7F, 1000 >> 7}));
    EXPECT_EQ(bends[1].second, (std::vector<uint8_t>{16000 & 0x7F, 16000 >> 7}));
}

TEST(GmExport, TimeAndTempoStayAsTheTuneHasThem) {
    Tune tune;
    tune.file.division = 384;
    tune.meta(0, 0x03, {'t', 'u', 'n', 'e'}).tempo(0, 400000).tempo(500, 650000);
    tune.timbre(0, 0, program_timbre(0)).on(100, 0, 60).off(900, 0, 60); tune.end(1200);
    auto gm = tune.gm();
    EXPECT_EQ(gm.file.division, 384);
    const auto& conductor = gm.file.tracks.at(0).events;
    ASSERT_GE(conductor.size(), 4u);
    EXPECT_TRUE(conductor[0].is_meta(0x03));
    EXPECT_EQ(conductor[1].status, 0xF0);  // General MIDI System On
    EXPECT_EQ(conductor[1].data, (std::vector<uint8_t>{0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tempos;
    for (const auto& e : conductor)
        if (e.is_meta(0x51)) tempos.push_back({e.time, e.data});
    EXPECT_EQ(tempos, (std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{{0, {0x06, 0x1A, 0x80}}, {500, {0x09, 0xEB, 0x10}}}));
    EXPECT_EQ(midi::read_smf(gm.bytes).tracks.at(1).end_time, 1200u);
}

// The builder's tune, unpacked: the input's notes come back on their channels and keys, at their
// times and loudness, under their programs.
TEST(GmExport, ABuiltTuneComesBackAsTheInputPlays) {
    midi_test::Midi in(96, 1);
    in.program(0, 0, 40).program(0, 1, 0);
    const int drums[] = {36, 38, 42, 49};
    for (uint32_t i = 0; i < 16; ++i) {
        in.note(i * 48, 40, 0, 60 + static_cast<int>(i % 5), 40 + static_cast<int>(i * 5));
        if (i % 4 == 0) in.note(i * 48, 150, 1, 40 + static_cast<int>(i), 100);
        in.note(i * 48, 10, 9, drums[i % 4], 110);
    }
    auto built = midi::build_tune(in.file, {});
    auto gm = midi::gm_from_tune(midi::read_smf(built.image), bank());
    auto input = notes_of(in.file), output = notes_of(gm.file);
    ASSERT_EQ(output.size(), input.size());
    // The builder puts events on the driver's ticks: here a driver tick is 3.8 MIDI ticks.
    auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= 4; };
    for (auto* notes : {&input, &output})
        std::sort(notes->begin(), notes->end(), [](const Note& a, const Note& b) { return std::tie(a.on, a.key) < std::tie(b.on, b.key); });
    // (sorted by start, then key: the snap moves no note past another of a different start here)
    // The melodic parts sit on the voices' channels; a channel's program tells whose note it is.
    for (size_t i = 0; i < input.size(); ++i) {
        const Note &a = input[i], &b = output[i];
        EXPECT_EQ(a.key, b.key) << i;
        EXPECT_TRUE(near(a.on, b.on)) << i << ": " << a.on << " " << b.on;
        // At the input's channel volume (100) some volumes lie between two velocities' at full volume.
        EXPECT_LE(std::abs(midi::builder::loudness(a.velocity, 100, 127) - midi::builder::loudness(b.velocity, 127, 127)), 1) << i;
        if (a.channel == 9) {
            EXPECT_EQ(b.channel, 9) << i;
            continue;  // a drum's length is its sound's
        }
        EXPECT_NE(b.channel, 9) << i;
        EXPECT_TRUE(near(a.off, b.off)) << i << ": " << a.off << " " << b.off;
        auto programs = events_of(gm.file, 0xC0, b.channel);
        auto last = std::find_if(programs.rbegin(), programs.rend(), [&](const auto& p) { return p.first <= b.on; });
        ASSERT_NE(last, programs.rend()) << i;
        EXPECT_EQ(last->second[0], a.channel == 0 ? 40 : 0) << i;
    }
}

}  // namespace

TEST(GmExport, SecondVoicesOfDoubleVoiceProgramsAreNotPlayedTwice) {
    midi::Bank doubled = bank();
    midi::SecondVoice second;
    second.patch = doubled.melodic[40].patch;
    second.patch.car.r20 = 0x22;  // a sound of its own, an octave up
    second.note_offset = 12;
    doubled.melodic[40].second = second;
    midi_test::Midi in(96, 1);
    in.program(0, 0, 40);
    for (uint32_t i = 0; i < 8; ++i) in.note(i * 96, 80, 0, 60 + static_cast<int>(i), 100);
    midi::BuildOptions options;
    options.bank = &doubled;
    auto built = midi::build_tune(in.file, options);
    ASSERT_EQ(built.report.second_voices, 8);
    auto gm = midi::gm_from_tune(midi::read_smf(built.image), doubled);
    EXPECT_EQ(gm.report.second_voices, 8);
    auto notes = notes_of(gm.file);
    ASSERT_EQ(notes.size(), 8u);
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].key, 60 + static_cast<int>(i));
}
