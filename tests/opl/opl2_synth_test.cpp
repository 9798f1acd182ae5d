#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "opl/opl2_synth.h"
#include "opl/register_stream.h"

namespace {

constexpr std::uint8_t kModulatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

std::vector<std::int16_t> render(std::vector<opl::TimedWrite> writes, std::uint64_t length) {
    opl::RegisterStream stream;
    std::stable_sort(writes.begin(), writes.end(), [](const auto& a, const auto& b) { return a.sample < b.sample; });
    stream.writes = std::move(writes);
    stream.length = length;
    opl::Opl2Synth synth;
    std::vector<std::int16_t> out(length);
    opl::render_register_stream(stream, synth, out.data());
    return out;
}

long first_difference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

// Both operators of channel ch sounding a steady tone (instant attack, full sustain), keyed on
// at sample 10, in additive (both heard) or FM connection.
std::vector<opl::TimedWrite> sounding_channel(int ch, bool additive) {
    const std::uint8_t mod = kModulatorOffset[ch], car = static_cast<std::uint8_t>(mod + 3);
    return {
        {0, 0x01, 0x20},
        {1, static_cast<std::uint8_t>(0x20 + mod), 0x21}, {1, static_cast<std::uint8_t>(0x20 + car), 0x21},
        {2, static_cast<std::uint8_t>(0x40 + mod), 0x04}, {2, static_cast<std::uint8_t>(0x40 + car), 0x00},
        {3, static_cast<std::uint8_t>(0x60 + mod), 0xF0}, {3, static_cast<std::uint8_t>(0x60 + car), 0xF0},
        {4, static_cast<std::uint8_t>(0x80 + mod), 0x0F}, {4, static_cast<std::uint8_t>(0x80 + car), 0x0F},
        {5, static_cast<std::uint8_t>(0xC0 + ch), additive ? std::uint8_t{0x01} : std::uint8_t{0x00}},
        {6, static_cast<std::uint8_t>(0xA0 + ch), 0x41},
        {10, static_cast<std::uint8_t>(0xB0 + ch), 0x32},
    };
}

TEST(Opl2Synth, SilentChipOutputsZero) {
    opl::Opl2Synth synth;
    EXPECT_TRUE(synth.silent());
    std::vector<std::int16_t> out(5000, 1);
    synth.generate(out.data(), out.size());
    for (std::int16_t v : out) ASSERT_EQ(v, 0);
}

// The sample at which a write made just before sample S first changes the output: the chip's
// pipeline as it shows on its pins.
TEST(Opl2Synth, WritesShowAtTheChipsOwnSamples) {
    constexpr long kS = 3001;
    enum Kind { kCarrierTl, kModulatorTl, kFnum, kKeyOff, kConnection };
    struct Case { Kind kind; int ch; long offset; };
    const Case cases[] = {
        {kCarrierTl, 0, 0},   {kCarrierTl, 4, 0},   {kCarrierTl, 7, 0},
        {kModulatorTl, 1, 0}, {kModulatorTl, 4, 0}, {kModulatorTl, 7, -1},  // heard directly
        {kFnum, 2, 1},        {kFnum, 5, 1},        {kFnum, 8, 1},          // phase step only
        {kKeyOff, 0, 2},      {kKeyOff, 3, 2},      {kKeyOff, 6, 2},        // release rate 15
        {kConnection, 1, 1},  {kConnection, 4, 0},  {kConnection, 7, -1},   // FM to additive
    };
    for (const Case& c : cases) {
        const bool additive = c.kind == kModulatorTl;
        auto base = sounding_channel(c.ch, additive);
        auto changed = base;
        const auto mod = kModulatorOffset[c.ch];
        const auto ch = static_cast<std::uint8_t>(c.ch);
        switch (c.kind) {
        case kCarrierTl: changed.push_back({kS, static_cast<std::uint8_t>(0x43 + mod), 0x08}); break;
        case kModulatorTl: changed.push_back({kS, static_cast<std::uint8_t>(0x40 + mod), 0x10}); break;
        case kFnum: changed.push_back({kS, static_cast<std::uint8_t>(0xA0 + ch), 0x51}); break;
        case kKeyOff: changed.push_back({kS, static_cast<std::uint8_t>(0xB0 + ch), 0x12}); break;
        case kConnection: changed.push_back({kS, static_cast<std::uint8_t>(0xC0 + ch), 0x01}); break;
        }
        const long at = first_difference(render(base, 4000), render(changed, 4000));
        EXPECT_EQ(at, kS + c.offset) << "case " << c.kind << " channel " << c.ch;
    }
}

TEST(Opl2Synth, KeyOnSoundsFromTheSampleAfter) {
    // The key-on sample is computed at the old (silent) level and phase; full level follows.
    for (int ch : {0, 4, 8}) {
        auto writes = sounding_channel(ch, false);
        const auto out = render(writes, 40);
        EXPECT_EQ(out[9], 0) << ch;
        EXPECT_TRUE(out[10] == 0 || out[10] == -1) << ch;
        EXPECT_GT(out[11], 100) << ch;
    }
}

TEST(Opl2Synth, WaveformWritesNeedWaveSelectEnable) {
    auto enabled = sounding_channel(0, false);
    auto disabled = enabled;
    disabled[0].value = 0x00;  // register 01 without wave-select enable
    const opl::TimedWrite half_sine{1000, 0xE3, 0x01};
    const auto plain = render(disabled, 2000);
    disabled.push_back(half_sine);
    enabled.push_back(half_sine);
    EXPECT_EQ(render(disabled, 2000), plain);
    EXPECT_EQ(first_difference(render(enabled, 2000), plain) >= 1000, true);

    // A waveform chosen while enabled stays after the enable is cleared.
    auto kept = sounding_channel(0, false);
    kept.push_back({20, 0xE3, 0x01});
    kept.push_back({30, 0x01, 0x00});
    auto reference = sounding_channel(0, false);
    reference.push_back({20, 0xE3, 0x01});
    EXPECT_EQ(render(kept, 2000), render(reference, 2000));
}

TEST(Opl2Synth, ResetSilencesTheChipAndClearsItsRegisters) {
    opl::Opl2Synth synth;
    for (const auto& w : sounding_channel(3, true)) synth.write(w.reg, w.value);
    std::vector<std::int16_t> out(500);
    synth.generate(out.data(), out.size());
    EXPECT_FALSE(synth.silent());
    synth.reset();
    synth.write(0xB3, 0x20);  // a key-on with every other register cleared makes no sound
    synth.generate(out.data(), out.size());
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(Opl2Synth, WordsCarryTheSameValues) {
    auto writes = sounding_channel(5, true);
    opl::Opl2Synth a, b;
    std::vector<std::int16_t> values(3000);
    std::vector<opl::DacWord> words(3000);
    for (const auto& w : writes) {
        a.write(w.reg, w.value);
        b.write(w.reg, w.value);
    }
    a.generate(values.data(), values.size());
    b.generate_words(words.data(), words.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(opl::dac_value(words[i]), values[i]) << i;
}

}  // namespace

namespace {

// A silent chip runs its modulators' feedback in long steps; made one sample at a time it runs
// every step. Both must leave the same feedback history (and, in rhythm mode, the top cymbal's
// phase bits) for the next note, wherever the silence ends: a sine's feedback decides its
// outputs only where the phase stands at the start of a half-wave, 1/1024 of the circle, so the
// silence is ended, on copies, at every sample. In rhythm mode the sample-at-a-time chip keeps
// the top cymbal keyed at attack rate 0 (never heard, 0 throughout as a half sine), so that it
// is never silent and runs the full path; the note after the silence leaves the cymbal alone.
void expect_long_silence_keeps_state(bool rhythm) {
    opl::Opl2Synth bulk, single;
    const auto write = [&](opl::Opl2Synth& to, std::uint8_t reg, std::uint8_t value) { to.write(reg, value); };
    const auto both = [&](std::uint8_t reg, std::uint8_t value) {
        write(bulk, reg, value);
        write(single, reg, value);
    };
    const auto key = [&](opl::Opl2Synth& to, int ch, bool on) {
        write(to, static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>((on ? 0x20 : 0) | 0x04 | (ch % 4)));
    };
    both(0x01, 0x20);
    both(0xBD, rhythm ? 0x60 : 0x40);
    for (int ch = 0; ch < 9; ++ch) {
        const auto mod = kModulatorOffset[ch], car = static_cast<std::uint8_t>(mod + 3);
        both(static_cast<std::uint8_t>(0x20 + mod), ch % 2 ? 0x41 : 0x01);  // vibrato on some
        both(static_cast<std::uint8_t>(0x20 + car), 0x01);
        both(static_cast<std::uint8_t>(0x60 + mod), 0xF0);
        both(static_cast<std::uint8_t>(0x60 + car), 0xF0);
        both(static_cast<std::uint8_t>(0x80 + mod), 0x0F);
        both(static_cast<std::uint8_t>(0x80 + car), 0x0F);
        both(static_cast<std::uint8_t>(0xC0 + ch), static_cast<std::uint8_t>(2 * (1 + ch % 7) + 1));  // heard
        both(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(0x11 + 29 * ch));
        key(bulk, ch, true);
        key(single, ch, true);
    }
    if (rhythm) {
        both(0xF5, 0x01);  // the top cymbal: half sine, attack rate 0
        both(0x75, 0x00);
    }
    std::vector<std::int16_t> a(2048), b(2048);
    bulk.generate(a.data(), 300);
    single.generate(b.data(), 300);
    for (int ch = 0; ch < 9; ++ch) {
        key(bulk, ch, false);
        key(single, ch, false);
    }
    if (rhythm) write(single, 0xBD, 0x62);
    bulk.generate(a.data(), 100);
    single.generate(b.data(), 100);
    ASSERT_TRUE(bulk.silent());
    ASSERT_EQ(single.silent(), !rhythm);
    // From the same silent start, each length made in one call and one sample at a time: every
    // channel's phase goes round at least once in 2,048 samples.
    const opl::Opl2Synth start = bulk;
    for (int silence = 1; silence <= 2048; ++silence) {
        single.generate(&b[0], 1);
        opl::Opl2Synth bulk_note = start, single_note = single;
        bulk_note.generate(a.data(), static_cast<std::size_t>(silence));
        for (int ch = 0; ch < (rhythm ? 8 : 9); ++ch) {  // the top cymbal stays as it was
            key(bulk_note, ch, true);
            key(single_note, ch, true);
        }
        if (rhythm) {
            write(bulk_note, 0xBD, 0x7D);
            write(single_note, 0xBD, 0x7D);
        }
        bulk_note.generate(a.data(), 16);
        single_note.generate(b.data(), 16);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin())) << "after " << silence << " silent samples";
    }
}

// The envelope counter wraps 2^19 samples after reset and skips a count there. A silent chip
// moves its counters a whole block at a time; one kept busy by an operator that is keyed but
// never attacks (a half sine at attack rate 0: 0 throughout) steps them sample by sample. Notes
// with slow envelopes after a silence across the wrap must sound the same on both.
TEST(Opl2Synth, EnvelopeCounterWrapsAlikeWhenSilent) {
    opl::Opl2Synth quiet, busy;
    const auto both = [&](std::uint8_t reg, std::uint8_t value) {
        quiet.write(reg, value);
        busy.write(reg, value);
    };
    both(0x01, 0x20);
    for (int ch = 0; ch < 4; ++ch) {
        const auto car = static_cast<std::uint8_t>(kModulatorOffset[ch] + 3);
        both(static_cast<std::uint8_t>(0x20 + car), 0x01);
        both(static_cast<std::uint8_t>(0x60 + car), static_cast<std::uint8_t>(0xF1 + ch));  // decay rates 1-4
        both(static_cast<std::uint8_t>(0x80 + car), 0xF3);
        both(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(0x41 + 16 * ch));
    }
    busy.write(0xF5, 0x01);  // channel 8's carrier: half sine, attack rate 0, keyed
    busy.write(0xB8, 0x20);
    std::vector<std::int16_t> a(1 << 20), b(1 << 20);
    constexpr std::size_t kSilence = 530'000;  // past the wrap (sample 524,222 of the output)
    quiet.generate(a.data(), kSilence);
    busy.generate(b.data(), kSilence);
    ASSERT_TRUE(quiet.silent());
    ASSERT_FALSE(busy.silent());
    for (int ch = 0; ch < 4; ++ch) both(static_cast<std::uint8_t>(0xB0 + ch), 0x32);
    quiet.generate(a.data(), 100'000);
    busy.generate(b.data(), 100'000);
    ASSERT_TRUE(std::any_of(a.begin(), a.begin() + 100'000, [](std::int16_t v) { return v > 1000; }));
    EXPECT_EQ(first_difference(std::vector<std::int16_t>(a.begin(), a.begin() + 100'000),
                               std::vector<std::int16_t>(b.begin(), b.begin() + 100'000)), -1);
}

TEST(Opl2Synth, SilentChipKeepsTheFeedbackHistoryInLongRuns) { expect_long_silence_keeps_state(false); }
TEST(Opl2Synth, SilentChipInRhythmModeKeepsItsStateInLongRuns) { expect_long_silence_keeps_state(true); }

}  // namespace
