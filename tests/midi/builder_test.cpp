#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "midi/builder.h"
#include "midi/builder_clock.h"
#include "tests/midi/fixtures.h"

using namespace midi;
using midi_test::Midi;

namespace {

struct Out {
    uint32_t time;
    int track;
    const SmfEvent* ev;
};

// Every event of the built tune, merged in play order (time, then track).
std::vector<Out> play_order(const SmfFile& f) {
    std::vector<Out> out;
    for (size_t t = 0; t < f.tracks.size(); ++t)
        for (const auto& e : f.tracks[t].events) out.push_back({e.time, static_cast<int>(t), &e});
    std::stable_sort(out.begin(), out.end(), [](const Out& a, const Out& b) {
        return a.time != b.time ? a.time < b.time : a.track < b.track;
    });
    return out;
}

bool is_note_on(const SmfEvent& e) { return e.kind() == 0x90 && e.data[1] > 0; }
bool is_timbre(const SmfEvent& e) { return e.is_meta(0x7F) && e.data.size() == 34 && e.data[4] == 1; }
bool is_board(const SmfEvent& e, int code) { return e.is_meta(0x7F) && e.data.size() >= 6 && e.data[4] == code; }

BuiltTune build(const Midi& m, VoiceMode mode = VoiceMode::automatic) {
    BuildOptions o;
    o.mode = mode;
    return build_tune(read_smf(m.bytes()), o);
}

std::vector<int> note_on_voices(const SmfFile& f) {
    std::vector<int> v;
    for (const auto& o : play_order(f))
        if (o.ev->is_channel() && is_note_on(*o.ev)) v.push_back(o.ev->channel());
    return v;
}

TEST(BuilderVoices, ChordWiderThanNineCutsTheOldestNotes) {
    Midi m;
    for (int i = 0; i < 12; ++i) m.note(8 * i, 96, 0, 48 + i);  // rolled: two driver ticks a note
    auto b = build(m);
    EXPECT_EQ(b.report.voices_used, 9);
    EXPECT_EQ(b.report.notes, 12);
    EXPECT_EQ(b.report.notes_cut, 3);
    // The tenth to twelfth notes replace the first three, on the first three voices.
    std::map<int, std::vector<int>> notes_of_voice;
    for (const auto& o : play_order(b.file))
        if (o.ev->is_channel() && is_note_on(*o.ev)) notes_of_voice[o.ev->channel()].push_back(o.ev->data[0]);
    EXPECT_EQ(notes_of_voice[0], (std::vector<int>{48, 57}));
    EXPECT_EQ(notes_of_voice[1], (std::vector<int>{49, 58}));
    EXPECT_EQ(notes_of_voice[2], (std::vector<int>{50, 59}));
}

TEST(BuilderVoices, ReleasedVoicesGoFirstAndCutsStayInTheChannel) {
    Midi m;
    m.note(0, 1000, 1, 36);                            // a drone on channel 1, the oldest note
    for (int i = 0; i < 8; ++i) m.note(10 + i, 500, 0, 60 + i);
    m.note(100, 50, 0, 80);                            // nine sound: channel 0's oldest goes
    auto b = build(m);
    EXPECT_EQ(b.report.notes_cut, 1);
    auto v = note_on_voices(b.file);
    EXPECT_EQ(v.back(), v[1]);                         // the voice of note 60, not the drone's
    Midi r;
    for (int i = 0; i < 9; ++i) r.note(0, i == 4 ? 20 : 500, 0, 60 + i);
    r.note(100, 50, 0, 80);
    auto rb = build(r);
    EXPECT_EQ(rb.report.notes_cut, 0);
    auto rv = note_on_voices(rb.file);
    EXPECT_EQ(rv.back(), rv[4]);
}

TEST(BuilderVoices, RepeatedNotesStayOnOneVoice) {
    Midi m;
    for (uint32_t i = 0; i < 16; ++i) m.note(i * 12, 12, 0, 72);  // off and on at the same tick
    m.on(300, 0, 60).on(310, 0, 60).off(320, 0, 60).off(330, 0, 60);  // overlapping repeats
    auto b = build(m);
    EXPECT_EQ(b.report.voices_used, 1);
    EXPECT_EQ(b.report.notes_cut, 0);
    // At each shared tick the note-off comes before the new note-on.
    auto order = play_order(b.file);
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i].ev->is_channel() && is_note_on(*order[i].ev) && order[i - 1].time == order[i].time &&
            order[i - 1].ev->is_channel()) {
            EXPECT_FALSE(is_note_on(*order[i - 1].ev));
        }
    }
}

TEST(BuilderVoices, NoteOffsAtTheTimeOfANoteOnFreeTheirVoiceFirst) {
    // The new notes come from an earlier track than the offs of the same tick.
    Midi m(96, 2);
    for (int i = 0; i < 9; ++i) m.note(0, 100, 1, 60 + i, 100, 1);
    for (int i = 0; i < 3; ++i) m.note(100, 50, 0, 40 + i, 100, 0);
    EXPECT_EQ(build(m).report.notes_cut, 0);
    // An off behind a note-on of its own key at the same time still ends that note.
    Midi z;
    z.on(0, 0, 60).off(0, 0, 60).note(50, 10, 0, 62);
    auto zb = build(z);
    std::vector<uint32_t> offs;
    for (const auto& o : play_order(zb.file))
        if (o.ev->kind() == 0x90 && o.ev->data[1] == 0) offs.push_back(o.time);
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_LT(offs[0], 50u);
}

TEST(BuilderVoices, NoteOffsALittleAfterANoteOnInItsTickStillGoFirst) {
    // Played a little late, less than a driver tick (3.8 MIDI ticks here): the offs free the
    // voices the new notes need, and a re-struck key's late off ends the old note, not the new.
    Midi m(96, 2);
    for (int i = 0; i < 9; ++i) m.note(0, 101, 1, 60 + i, 100, 1);
    for (int i = 0; i < 3; ++i) m.note(100, 50, 0, 40 + i, 100, 0);
    EXPECT_EQ(build(m).report.notes_cut, 0);
    // And a tick or more late, the first off still ends the first note, on its voice.
    for (uint32_t late : {1u, 8u}) {
        Midi again;
        again.on(0, 0, 60).on(100, 0, 60).off(100 + late, 0, 60).off(200, 0, 60);
        auto b = build(again);
        std::vector<uint32_t> offs;
        for (const auto& o : play_order(b.file))
            if (o.ev->kind() == 0x90 && o.ev->data[1] == 0) offs.push_back(o.time);
        ASSERT_FALSE(offs.empty());
        EXPECT_NEAR(offs.back(), 200, 2) << late;
    }
}

TEST(BuilderVoices, HeldNotesThatHaveDiedAwayAreNotCut) {
    // Nine notes held, then a tenth (a tick is 5.2 ms): a sound that has died away by then has
    // left its voice free; one still sounding, or holding its level, is cut.
    struct Case {
        int channel, program;
        uint32_t after;
        int cut;
    };
    for (Case c : {Case{9, 0, 192, 0}, Case{0, 0, 1920, 0}, Case{0, 0, 192, 1}, Case{0, 16, 1920, 1}}) {
        Midi m;
        m.program(0, c.channel, c.program);
        for (int i = 0; i < 9; ++i) m.note(0, 2000, c.channel, c.channel == 9 ? 42 + 2 * (i % 3) : 60 + i);
        m.note(c.after, 50, 1, 80);
        EXPECT_EQ(build(m, VoiceMode::melodic).report.notes_cut, c.cut)
            << "channel " << c.channel << " program " << c.program << " after " << c.after;
    }
    // A carrier that attacks at once and decays at rate 4 to 12 dB: 39,280.64 ms x 12/96 / 8,
    // and a tenth more. An additive modulator counts too; a sustaining carrier never frees.
    FmPatch p;
    p.car = {0x01, 0x00, 0xF4, 0x40, 0x00};
    p.mod = {0x21, 0x00, 0xF0, 0x00, 0x00};
    EXPECT_NEAR(*builder::self_release_us(p), 613760.0 * 1.1, 1.0);
    p.rC0 = 1;
    EXPECT_FALSE(builder::self_release_us(p));
    p.rC0 = 0;
    p.car.r20 = 0x21;
    EXPECT_FALSE(builder::self_release_us(p));
}

TEST(BuilderVoices, AChordOnFullVoicesCutsOlderNotesNotItsOwn) {
    Midi m;
    m.program(0, 0, 16).program(0, 1, 16);
    for (int i = 0; i < 9; ++i) m.note(0, 500, 1, 40 + i);
    for (int n : {60, 64, 67}) m.note(100, 100, 0, n);
    auto b = build(m, VoiceMode::melodic);
    EXPECT_EQ(b.report.notes_cut, 3);
    auto v = note_on_voices(b.file);
    std::set<int> chord(v.end() - 3, v.end());
    EXPECT_EQ(chord.size(), 3u);
}

TEST(BuilderVoices, CutChoiceOldestOrLongestHeld) {
    // Nine organ notes (they hold their level): the oldest ends soon, one goes on long. Two
    // more notes come while all nine sound. Cutting the oldest needs a second cut later;
    // cutting the long one lets the oldest end by itself and free a voice for the last note.
    Midi m;
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}) m.program(0, c, 16);
    m.note(0, 120, 0, 60);
    m.note(10, 990, 1, 61);
    for (int c = 2; c <= 8; ++c) m.note(10, 190, c, 60 + c);
    m.note(100, 200, 10, 80);
    m.note(150, 150, 11, 81);
    struct Case {
        CutChoice cut;
        int cuts, first_cut_note;
    };
    for (Case c : {Case{CutChoice::oldest, 2, 60}, Case{CutChoice::longest, 1, 61}}) {
        BuildOptions o;
        o.mode = VoiceMode::melodic;
        o.cut = c.cut;
        auto b = build_tune(read_smf(m.bytes()), o);
        EXPECT_EQ(b.report.notes_cut, c.cuts);
        std::map<int, int> last_note_of_voice;
        int replaced = -1;
        for (const auto& out : play_order(b.file))
            if (out.ev->is_channel() && is_note_on(*out.ev)) {
                if (out.ev->data[0] == 80) replaced = last_note_of_voice[out.ev->channel()];
                last_note_of_voice[out.ev->channel()] = out.ev->data[0];
            }
        EXPECT_EQ(replaced, c.first_cut_note) << "cut " << (c.cut == CutChoice::oldest ? "oldest" : "longest");
    }
}

TEST(BuilderVoices, PedalHoldsNotesUntilReleased) {
    Midi m;
    m.cc(0, 0, 64, 127).note(0, 10, 0, 60).cc(50, 0, 64, 0);
    auto b = build(m);
    for (const auto& o : play_order(b.file))
        if (o.ev->kind() == 0x90 && o.ev->data[1] == 0) {
            EXPECT_EQ(o.time, 50u);
        }
}

TEST(BuilderTimbres, EachChangeOfInstrumentLoadsTheVoiceJustBeforeItsNote) {
    Midi m;
    m.program(0, 0, 0).note(0, 90, 0, 60).program(96, 0, 40).note(96, 90, 0, 62).note(200, 90, 0, 64);
    auto b = build(m);
    std::vector<std::pair<uint32_t, int>> timbres;
    for (const auto& o : play_order(b.file))
        if (is_timbre(*o.ev)) timbres.push_back({o.time, o.ev->data[5]});
    EXPECT_EQ(timbres, (std::vector<std::pair<uint32_t, int>>{{0, 0}, {96, 1}}));
    // In the track that holds voice 1 (tracks may hold several voices) its timbre comes before
    // its note, at the note's time.
    const SmfTrack* voice1 = nullptr;
    for (const auto& t : b.file.tracks)
        for (const auto& e : t.events)
            if (e.status == 0x91) voice1 = &t;
    ASSERT_TRUE(voice1);
    const auto& ev = voice1->events;
    auto note = std::find_if(ev.begin(), ev.end(), [](const SmfEvent& e) { return is_note_on(e) && e.channel() == 1; });
    auto timbre = std::find_if(ev.begin(), ev.end(), [](const SmfEvent& e) { return is_timbre(e) && e.data[5] == 1; });
    ASSERT_TRUE(timbre < note);
    EXPECT_EQ(timbre->time, 96u);
    Timbre want = timbre_from_patch(builtin_bank().melodic[40].patch);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), timbre->data.begin() + 6));
}

TEST(BuilderTimbres, InstrumentsOfOneSoundShareATimbreEvent) {
    // The built-in kit's four toms are one sound at four pitches: one timbre event serves them,
    // on the tom-tom voice in percussive mode and on one melodic voice otherwise.
    Midi m;
    for (int i = 0; i < 8; ++i) m.note(static_cast<uint32_t>(i) * 48, 24, 9, (i % 2 ? 41 : 43) + 4 * (i / 4));
    for (VoiceMode mode : {VoiceMode::percussive, VoiceMode::melodic}) {
        auto b = build(m, mode);
        std::vector<int> voices;
        for (const auto& o : play_order(b.file))
            if (is_timbre(*o.ev)) voices.push_back(o.ev->data[5]);
        EXPECT_EQ(voices, std::vector<int>{mode == VoiceMode::percussive ? 8 : 0});
        EXPECT_EQ(b.report.timbre_events, 1);
    }
}

TEST(BuilderTimbres, PercussiveModeSendsDrumsToTheirVoices) {
    Midi m;
    m.note(0, 10, 9, 36).note(0, 10, 9, 38).note(0, 10, 9, 45).note(0, 10, 9, 51).note(0, 10, 9, 42);
    m.note(0, 90, 0, 60);
    auto b = build(m);
    EXPECT_TRUE(b.report.percussive);
    std::set<int> drums;
    for (const auto& o : play_order(b.file)) {
        if (is_board(*o.ev, 2) && o.time == 0) {
            EXPECT_TRUE(o.ev->data[5] == 0 || o.ev->data[5] == 1);
        }
        if (is_timbre(*o.ev) && o.ev->data[5] == 10) {  // hi-hat: one operator, in the first half
            Timbre want = single_operator_timbre(builtin_bank().drums[42]->patch.car, builtin_bank().drums[42]->patch.rC0);
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + 13, o.ev->data.begin() + 6));
        }
        if (o.ev->is_channel() && is_note_on(*o.ev) && o.ev->channel() >= 6) drums.insert(o.ev->channel());
    }
    EXPECT_EQ(drums, (std::set<int>{6, 7, 8, 9, 10}));
    // The last mode event at time 0 is the percussive one.
    const SmfEvent* mode = nullptr;
    for (const auto& o : play_order(b.file))
        if (is_board(*o.ev, 2)) mode = o.ev;
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->data[5], 1);
    EXPECT_FALSE(build(m, VoiceMode::melodic).report.percussive);
}

TEST(BuilderLoudness, CurveKeepsQuietNotesAudibleAndOrder) {
    EXPECT_EQ(builder::loudness(127, 127, 127), 127);
    EXPECT_GE(builder::loudness(1, 40, 40), 8);
    int last = 0;
    for (int v = 1; v <= 127; ++v) {
        int l = builder::loudness(v, 100, 127);
        EXPECT_GE(l, last);
        last = l;
    }
    EXPECT_LT(builder::loudness(100, 64, 127), builder::loudness(100, 127, 127));
    EXPECT_EQ(builder::loudness(100, 64, 127), builder::loudness(100, 127, 64));
}

TEST(BuilderLoudness, VolumeAndExpressionFoldIntoVelocityAndPressure) {
    Midi m;
    m.cc(0, 0, 7, 80).cc(0, 0, 11, 100).note(0, 200, 0, 60, 90).cc(100, 0, 7, 30);
    auto b = build(m);
    bool on = false, pressure = false;
    for (const auto& o : play_order(b.file)) {
        if (o.ev->is_channel() && is_note_on(*o.ev)) {
            EXPECT_EQ(o.ev->data[1], builder::loudness(90, 80, 100));
            on = true;
        }
        if (o.ev->kind() == 0xD0) {
            EXPECT_EQ(o.time, 100u);
            EXPECT_EQ(o.ev->data[0], builder::loudness(90, 30, 100));
            pressure = true;
        }
        EXPECT_NE(o.ev->kind(), 0xB0);
    }
    EXPECT_TRUE(on && pressure);
}

TEST(BuilderPitch, BendsReachEveryVoiceOfTheChannelScaledToOneRange) {
    Midi m;
    m.cc(0, 0, 101, 0).cc(0, 0, 100, 0).cc(0, 0, 6, 12);
    for (int n : {60, 64, 67}) m.note(0, 100, 0, n);
    m.bend(50, 0, 12000).note(0, 100, 1, 40).bend(50, 1, 16383);
    auto b = build(m);
    EXPECT_EQ(b.report.bend_range, 12);
    ASSERT_EQ(b.report.warnings.size(), 1u);
    EXPECT_NE(b.report.warnings[0].find("several pitch-bend ranges"), std::string::npos);
    std::vector<int> at50;
    for (const auto& o : play_order(b.file)) {
        if (is_board(*o.ev, 3)) {
            EXPECT_EQ(o.ev->data[5], 12);
        }
        if (o.ev->kind() == 0xE0 && o.time == 50) at50.push_back(o.ev->data[0] | o.ev->data[1] << 7);
    }
    EXPECT_EQ(at50, (std::vector<int>{12000, 12000, 12000, 8192 + 8191 * 2 / 12}));
}

TEST(BuilderTime, ExplicitTempoAtTimeZero) {
    // The tempo written is the one the driver counts as the input's: its tick factor is the
    // true length of the MIDI tick (the driver's millisecond is 1194 timer clocks, not 1193.182).
    auto expect_first_tempo = [](const BuiltTune& b, uint32_t input_tempo) {
        for (const auto& o : play_order(b.file))
            if (o.ev->is_meta(0x51)) {
                EXPECT_EQ(o.time, 0u);
                uint32_t tempo = o.ev->data[0] << 16 | o.ev->data[1] << 8 | o.ev->data[2];
                EXPECT_NEAR(tempo, input_tempo, input_tempo / 1000.0);
                EXPECT_EQ(builder::tick_factor(tempo, b.file.division),
                          std::lround(input_tempo * 1.193182 / b.file.division));
                return;
            }
        ADD_FAILURE() << "no tempo";
    };
    Midi none;
    none.note(0, 10, 0, 60);
    expect_first_tempo(build(none), 500000);
    Midi later;
    later.note(0, 10, 0, 60).tempo(96, 300000);
    expect_first_tempo(build(later), 500000);
    Midi own(480);
    own.tempo(0, 600000).note(0, 10, 0, 60);
    auto b = build(own);
    expect_first_tempo(b, 600000);
    EXPECT_EQ(b.file.division, 480);
}

TEST(BuilderTime, DivisionRescaledOnlyWhenItDoesNotFit) {
    EXPECT_EQ(builder::choose_division(96, {500000}), 96);
    EXPECT_EQ(builder::choose_division(960, {250000, 1000000}), 960);
    uint16_t d = builder::choose_division(15360, {500000});
    EXPECT_GE(builder::tick_factor(500000, d), 256u);
    EXPECT_LT(d, 15360);
    Midi m(15360);
    m.note(15360, 15360, 0, 60);
    auto b = build(m);
    ASSERT_EQ(b.file.division, d);
    EXPECT_NE(b.report.division_in, b.report.division_out);
    for (const auto& o : play_order(b.file))
        if (o.ev->is_channel() && is_note_on(*o.ev)) {
            EXPECT_NEAR(o.time, d, 50);  // within half a driver tick (93 ticks at this division)
        }
}

TEST(BuilderTime, LongGapsAreSplitAndTheEndIsKept) {
    Midi m;
    m.note(0, 10, 0, 60).note(200000, 10, 0, 62);
    m.file.tracks[0].end_time = 300000;
    auto b = build(m);
    // The driver counts a gap between events of the merged tracks in 16 bits.
    uint32_t now = 0;
    for (const auto& o : play_order(b.file)) {
        EXPECT_LE(o.time - now, 0xFFFFu);
        now = o.time;
    }
    EXPECT_LE(b.file.tracks[0].end_time - now, 0xFFFFu);
    // The second note and the end are dispatched on the ticks nearest to 1041.67 s and 1562.5 s.
    auto played = builder::dispatch_ticks(read_smf(b.image));
    EXPECT_EQ(played.end, builder::driver_tick_at_us(1562.5e6));
    for (size_t t = 0; t < b.file.tracks.size(); ++t)
        for (size_t i = 0; i < b.file.tracks[t].events.size(); ++i)
            if (is_note_on(b.file.tracks[t].events[i]) && b.file.tracks[t].events[i].data[0] == 62) {
                EXPECT_EQ(played.ticks[t][i], builder::driver_tick_at_us(200000 * 500000.0 / 96));
            }
    // The longest gap a MIDI file holds, a little longer at the tempo written: it still builds.
    Midi longest;
    longest.note(0, 0x0FFFFFFF, 0, 60).note(0x0FFFFFFF + 10, 10, 0, 62);
    EXPECT_NO_THROW(build(longest));
}

// The first track's name at its start names the tune in the tools; other names are dropped.
TEST(Builder, TheSequenceNameStaysForTheTools) {
    Midi m(96, 2);
    m.meta(0, 0x03, {'D', 'e', 'm', 'o'}).meta(0, 0x03, {'B', 'a', 's', 's'}, 1).note(0, 50, 0, 60, 100, 1);
    auto built = build(m);
    std::vector<std::string> names;
    for (const auto& t : built.file.tracks)
        for (const auto& e : t.events)
            if (e.is_meta(0x03)) names.emplace_back(e.data.begin(), e.data.end());
    EXPECT_EQ(names, std::vector<std::string>{"Demo"});
    EXPECT_TRUE(std::any_of(built.file.tracks[0].events.begin(), built.file.tracks[0].events.end(),
                            [](const SmfEvent& e) { return e.is_meta(0x03) && e.time == 0; }));
    EXPECT_EQ(built.report.dropped.at("meta events the driver has no use for"), 1);
}

TEST(Builder, TunesForTheDriverAreKeptAsTheyAre) {
    Midi m;
    m.program(0, 0, 20).note(0, 50, 0, 60).note(0, 10, 9, 36).ev(5, 0xF0, {1, 0xF7});
    auto first = build(m);
    EXPECT_FALSE(first.report.dropped.empty());
    auto again = build_tune(read_smf(first.image), {});
    EXPECT_TRUE(again.report.passthrough);
    EXPECT_EQ(again.image, first.image);
}

}  // namespace
