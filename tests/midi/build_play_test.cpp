// Built tunes played by the driver on the offline rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "formats/block.h"
#include "midi/builder.h"
#include "pc/register_recorder.h"
#include "tests/midi/fixtures.h"
#include "tests/midi/test_support.h"
#include "player/player.h"

using namespace formats;
using namespace midi;

namespace {

using midi_test::played_writes;

midi_test::Midi groove() {
    midi_test::Midi m(120);
    for (uint32_t i = 0; i < 64; ++i) {
        m.note(i * 60, 50, 9, i % 4 == 0 ? 36 : i % 4 == 2 ? 38 : 42, 100);
        m.note(i * 60, 55, 0, 40 + static_cast<int>(i % 5), 90);
        if (i % 16 == 0) m.program(i * 60, 1, static_cast<int>(i)).note(i * 60, 400, 1, 64, 80);
        m.bend(i * 60 + 30, 0, 8192 + static_cast<int>(i % 4) * 512);
    }
    return m;
}

TEST(BuildPlay, PackedTunesPlayExactlyAsPlain) {
    auto image = build_tune(read_smf(groove().bytes()), {}).image;
    auto plain = played_writes(write_block({*pack_tune(image, TunePacking::plain)}), 400);
    ASSERT_GT(plain.size(), 500u);
    for (TunePacking p : {TunePacking::C, TunePacking::c}) {
        auto data = pack_tune(image, p);
        ASSERT_TRUE(data);
        EXPECT_TRUE(played_writes(write_block({*data}), 400) == plain) << tune_packing_name(p);
    }
}

TEST(BuildPlay, EveryNoteKeysOnAtItsTime) {
    // Tempo 500000 at division 96: one quarter note is 25 driver ticks and a little.
    midi_test::Midi m;
    for (uint32_t i = 0; i < 8; ++i) m.note(i * 96, 48, 0, 60 + static_cast<int>(i));
    auto block = write_block({build_tune(read_smf(m.bytes()), {}).image});
    std::vector<uint64_t> key_on_ticks;
    for (const auto& w : played_writes(block, 250))
        if (w.reg == 0xB0 && (w.value & 0x20)) key_on_ticks.push_back(w.time / pc::kPitPeriodsPerDriverTick);
    ASSERT_EQ(key_on_ticks.size(), 8u);
    for (size_t i = 1; i < 8; ++i) {
        uint64_t gap = key_on_ticks[i] - key_on_ticks[i - 1];
        EXPECT_TRUE(gap == 25 || gap == 26) << gap;
    }
}

}  // namespace

namespace {

TEST(BuildPlay, DenseEventsDoNotDelayTheTune) {
    // Many events closer together than a driver tick (a rolled, humanised part), then a marker
    // note four seconds in: it must still sound four seconds in.
    midi_test::Midi m(480);
    m.tempo(0, 500000);
    for (uint32_t i = 0; i < 300; ++i) m.note(i * 6 + i % 5, 3, 0, 48 + static_cast<int>(i % 9), 80);
    m.note(8 * 480, 100, 1, 84);
    auto block = write_block({build_tune(read_smf(m.bytes()), {}).image});
    uint64_t marker = 0;
    // The marker is the only note in block 5 (note 84); the others are in block 2.
    for (const auto& w : played_writes(block, 260))
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20) && ((w.value >> 2) & 7) == 5 && !marker) {
            marker = w.time / pc::kPitPeriodsPerDriverTick;
        }
    double seconds = static_cast<double>(marker) * 23864.0 / 1193182.0;
    EXPECT_NEAR(seconds, 4.0, 0.03);
}

}  // namespace

namespace {

// Driver ticks of the chip's key-ons of the melodic voices, counted from the first.
std::vector<int64_t> key_on_ticks(const std::vector<pc::RegisterWrite>& writes) {
    std::vector<int64_t> ticks;
    for (const auto& w : writes)
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20)) ticks.push_back(static_cast<int64_t>(w.time / pc::kPitPeriodsPerDriverTick));
    if (ticks.empty()) return ticks;
    int64_t first = ticks.front();
    for (auto& t : ticks) t -= first;
    return ticks;
}

// The time in seconds of each note-on of a one-track file, from its tempo map.
std::vector<double> note_on_seconds(const midi_test::Midi& m) {
    std::vector<double> seconds;
    double us = 0;
    uint32_t at = 0, tempo = 500000;
    for (const auto& e : m.file.tracks[0].events) {
        us += double(e.time - at) * tempo / m.file.division;
        at = e.time;
        if (e.is_meta(0x51)) tempo = uint32_t(e.data[0]) << 16 | e.data[1] << 8 | e.data[2];
        if (e.kind() == 0x90 && e.data[1] > 0) seconds.push_back(us / 1e6);
    }
    return seconds;
}

constexpr double kTickSeconds = 23864.0 / 1193182.0;

TEST(BuildPlay, NotesKeyOnAtTheDriverTickNearestTheirTimeWhateverTheTempoMap) {
    // An odd division, tempos whose tick factors leave fractions, gaps shorter than a tick
    // (a rolled chord, 7 ticks a note), and a minute of a steady beat where rounding would add up.
    midi_test::Midi m(120);
    m.tempo(0, 487211).tempo(600, 1234567).tempo(1080, 301234).tempo(1500, 733333);
    uint32_t t = 0;
    for (int i = 0; i < 8; ++i) m.note(t + 7 * i, 200, i, 50 + 3 * i);
    for (t = 240; t < 2400; t += 37) m.note(t, 20, (t / 37) % 9, 60 + (t / 37) % 12);
    for (t = 2400; t < 2400 + 120 * 90; t += 60) m.note(t, 30, 0, 64);
    auto built = build_tune(read_smf(m.bytes()), {});
    auto seconds = note_on_seconds(m);
    std::sort(seconds.begin(), seconds.end());
    std::vector<int64_t> want;
    for (double s : seconds) want.push_back(std::llround(s / kTickSeconds));
    auto got = key_on_ticks(played_writes(write_block({built.image}), static_cast<int>(want.back()) + 50));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // The report's figures are those of the chip's key-ons.
    ASSERT_EQ(got.size(), seconds.size());
    double largest = 0, sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        double ms = std::abs(double(got[i]) * kTickSeconds - seconds[i]) * 1e3;
        largest = std::max(largest, ms);
        sum += ms;
    }
    EXPECT_LE(largest, kTickSeconds / 2 * 1e3);
    EXPECT_NEAR(built.report.timing_error_max_ms, largest, 1e-6);
    EXPECT_NEAR(built.report.timing_error_mean_ms, sum / double(got.size()), 1e-6);
    EXPECT_EQ(built.report.notes_played, static_cast<int>(got.size()));
}

}  // namespace

namespace {

// Key-ons of the chip (melodic channels and the drums of register 0xBD), and how many of them a
// later write of the same driver tick keys off again: those are never heard.
struct KeyOns {
    int count = 0, silent = 0;
};

KeyOns key_ons(const std::vector<pc::RegisterWrite>& writes) {
    KeyOns k;
    std::array<bool, 14> on{};         // channels 0-8, then the five drums
    std::array<int64_t, 14> since{};   // the tick of each key-on
    auto set = [&](size_t i, bool now, int64_t tick) {
        if (now && !on[i]) ++k.count, since[i] = tick;
        if (!now && on[i] && since[i] == tick) ++k.silent;
        on[i] = now;
    };
    for (const auto& w : writes) {
        auto tick = static_cast<int64_t>(w.time / pc::kPitPeriodsPerDriverTick);
        if (w.reg >= 0xB0 && w.reg <= 0xB8) set(w.reg - 0xB0, w.value & 0x20, tick);
        if (w.reg == 0xBD)
            for (size_t d = 0; d < 5; ++d) set(9 + d, (w.value & 0x20) && (w.value >> d & 1), tick);
    }
    return k;
}

TEST(BuildPlay, EveryNoteWrittenIsHeardForAtLeastATick) {
    // Tempo 500000 at division 96: a driver tick is 3.8 MIDI ticks.
    midi_test::Midi m;
    m.note(0, 1, 0, 60);                                  // shorter than a tick
    m.note(96, 1, 1, 62).note(98, 100, 1, 62);            // one key struck twice in a tick
    for (int i = 0; i < 11; ++i) m.note(300, 50, 2 + i % 3, 48 + 2 * i);  // eleven notes at once
    m.note(500, 1, 9, 38).note(501, 1, 9, 40).note(600, 2, 9, 36);      // two snares in a tick, a short kick
    for (VoiceMode mode : {VoiceMode::melodic, VoiceMode::percussive}) {
        BuildOptions o;
        o.mode = mode;
        auto built = build_tune(read_smf(m.bytes()), o);
        auto k = key_ons(played_writes(write_block({built.image}), 200));
        EXPECT_EQ(k.silent, 0);
        EXPECT_EQ(k.count, built.report.notes_played + built.report.second_voices);
        // Melodic: the drums play on melodic voices; 9 of the chord sound (the last two cut).
        // Percussive: 6 melodic voices for the chord, and the second snare of the tick is heard
        // as one with the first.
        EXPECT_EQ(built.report.notes_played, mode == VoiceMode::melodic ? 3 + 9 + 3 : 3 + 6 + 2);
        EXPECT_EQ(built.report.notes_cut, mode == VoiceMode::melodic ? 2 : 5);
    }
}

}  // namespace

namespace {

TEST(BuildPlay, NotesThatFindNoVoiceInTheirTickMayWaitForOne) {
    // Eleven notes at once on nine voices, the last ones let go before they could start.
    midi_test::Midi m;
    for (int i = 0; i < 11; ++i) m.note(0, i < 9 ? 96 : 1, i % 4, 48 + 2 * i);
    for (uint32_t late : {0u, 1u}) {
        BuildOptions o;
        o.mode = VoiceMode::melodic;
        o.late_ticks = late;
        auto built = build_tune(read_smf(m.bytes()), o);
        auto k = key_ons(played_writes(write_block({built.image}), 100));
        EXPECT_EQ(k.silent, 0);
        // Waiting, the two sound a tick late, each taking a voice from a note of the chord.
        EXPECT_EQ(k.count, late ? 11 : 9);
        EXPECT_EQ(built.report.notes_played, late ? 11 : 9);
        EXPECT_EQ(built.report.notes_cut, 2);
        EXPECT_NEAR(built.report.timing_error_max_ms, late ? 20.0 : 0.0, 0.1);
    }
}

}  // namespace

