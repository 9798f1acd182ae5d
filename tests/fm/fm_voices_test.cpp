#include <gtest/gtest.h>

#include <array>

#include "fm_machine.h"

namespace {

using fm_test::Machine;
using fm_test::Writes;
using Write = std::pair<std::uint8_t, std::uint8_t>;

std::uint8_t reg(unsigned base, unsigned offset) { return static_cast<std::uint8_t>(base + offset); }

// The writes of one default slot load, wave select disabled as it is at the first warm start.
void append_default_slot_load(Writes& w, unsigned slot) {
    const unsigned off = fm::SLOTOFFSET[slot];
    w.push_back({0xBD, 0x00});
    w.push_back({0x08, 0x00});
    if (fm::SLOTCARRIER[slot]) {
        w.insert(w.end(), {{reg(0x40, off), 0x00}, {reg(0x60, off), 0xF2}, {reg(0x80, off), 0x74},
                           {reg(0x20, off), 0x11}, {reg(0xE0, off), 0x00}});
    } else {
        w.insert(w.end(), {{reg(0x40, off), 0x4F}, {reg(0xC0, fm::SLOTVOICEMELO[slot]), 0x06},
                           {reg(0x60, off), 0xF1}, {reg(0x80, off), 0x53}, {reg(0x20, off), 0x01},
                           {reg(0xE0, off), 0x00}});
    }
}

TEST(FmWarmStart, Makes403WritesInOrder) {
    Writes expected;
    for (unsigned r = 0x01; r <= 0xF5; ++r) expected.push_back({static_cast<std::uint8_t>(r), 0x00});
    expected.push_back({0x04, 0x06});
    for (unsigned slot = 0; slot < 18; ++slot) append_default_slot_load(expected, slot);
    expected.push_back({0xBD, 0x00});                    // SETINITMODE
    expected.insert(expected.end(), {{0xBD, 0x00}, {0x08, 0x00}});  // SETGPARAM
    for (unsigned slot = 0; slot < 18; ++slot) expected.push_back({reg(0xE0, fm::SLOTOFFSET[slot]), 0x00});
    expected.push_back({0x01, 0x20});
    ASSERT_EQ(expected.size(), 403u);

    Machine m;
    m.fm.SNDPORT = 0x388;
    m.fm.SOUNDWARMINIT();
    EXPECT_EQ(m.take(), expected);
}

TEST(FmWarmStart, ResetsTheStateAndKeepsChannelTablesAndB0) {
    Machine m;
    m.started();
    m.fm.NOTEON(2, 70);
    m.fm.SETVOICEVOLUME(4, 3);
    m.fm.SETPITCHRANGE(5);
    m.fm.SETVOICEPITCH(2, 0x100);
    m.fm.SETMODE(1);
    m.fm.CHANVOL[0] = 0x40;
    m.fm.CHANFREQ[0] = 0x0120;
    const std::uint8_t b0 = m.fm.VOICEB0[2];
    m.fm.SOUNDWARMINIT();

    EXPECT_EQ(m.fm.PITCHRANGE, 1);
    EXPECT_EQ(m.fm.VOICECOUNT, 9);
    EXPECT_EQ(m.fm.PERCMODE, 0);
    EXPECT_EQ(m.fm.WAVESELENABLE, 0x20);
    EXPECT_EQ(m.fm.VOICEBEND[2], 0x2000);
    EXPECT_EQ(m.fm.VOICENOTE[2], 0);
    EXPECT_EQ(m.fm.VOICEKEYON[2], 0);
    EXPECT_EQ(m.fm.VOICEVOL[4], 0x7F);
    EXPECT_EQ(m.fm.SLOTPARAM[3], fm::PARAMMELOCAR);
    EXPECT_EQ(m.fm.CHANVOL[0], 0x40);
    EXPECT_EQ(m.fm.CHANFREQ[0], 0x0120);
    EXPECT_EQ(m.fm.VOICEB0[2], b0);
    EXPECT_EQ(m.fm.SNDPORT, 0x388);
    // The kept channel volume reaches the carrier of voice 0 at once: level 63 * 0x40 >> 7 = 31.
    EXPECT_EQ(m.chip.registers()[0x43], 0x20);
}

TEST(FmLoadState, NothingIsAcceptedBeforeInitialisation) {
    Machine m;
    EXPECT_EQ(m.fm.VOICECOUNT, 0);
    EXPECT_EQ(m.fm.CHANVOL[10], 0x80);
    EXPECT_EQ(m.fm.CHANFREQ[10], 0x0100);
    const fm::Timbre t{};
    m.fm.SETVOICETIMBRE(0, t);
    m.fm.SETVOICEVOLUME(0, 10);
    EXPECT_TRUE(m.take().empty());
    EXPECT_EQ(m.fm.VOICEVOL[0], 0);
}

fm::Timbre numbered_timbre() {
    fm::Timbre t{};
    for (std::size_t i = 0; i < 26; ++i) t[i] = static_cast<std::uint16_t>(i % 13 == 8 ? 0 : 1 + i % 4);
    t[26] = 1;
    t[27] = 2;
    return t;
}

TEST(FmTimbre, TwoSlotVoiceLoadsModulatorThenCarrierIn15Writes) {
    Machine m;
    m.started();
    const fm::Timbre t = numbered_timbre();
    m.fm.SETVOICETIMBRE(4, t);  // slots 7 and 10
    const Writes w = m.take();
    ASSERT_EQ(w.size(), 15u);
    EXPECT_EQ(w[7], (Write{0xE9, 0x01}));
    EXPECT_EQ(w[14], (Write{0xEC, 0x02}));
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(m.fm.SLOTPARAM[7][i], t[i]) << i;
        EXPECT_EQ(m.fm.SLOTPARAM[10][i], t[13 + i]) << i;
    }
}

TEST(FmTimbre, VoiceToSlotsFollowsTheMode) {
    struct Case { std::uint16_t mode, voice; std::array<int, 2> slots; };
    const Case cases[] = {
        {0, 9, {-1, -1}}, {1, 9, {17, -1}}, {0, 7, {13, 16}}, {1, 7, {16, -1}},
        {1, 10, {13, -1}}, {1, 8, {14, -1}}, {1, 6, {12, 15}}, {1, 11, {-1, -1}},
    };
    for (const Case& c : cases) {
        Machine m;
        m.started();
        m.fm.SETMODE(c.mode);
        const auto before = m.fm.SLOTPARAM;
        m.take();
        m.fm.SETVOICETIMBRE(c.voice, numbered_timbre());
        const Writes w = m.take();
        int changed_writes = 0;
        for (int s : c.slots) {
            if (s < 0) continue;
            changed_writes += fm::SLOTCARRIER[s] ? 7 : 8;
            // Single-slot drums take the modulator half, even on a carrier slot.
            const std::size_t half = (s == c.slots[1]) ? 13 : 0;
            for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(m.fm.SLOTPARAM[s][i], numbered_timbre()[half + i]);
            EXPECT_EQ(m.fm.SLOTPARAM[s][fm::param::WAVE], half ? 2 : 1);
        }
        EXPECT_EQ(static_cast<int>(w.size()), changed_writes) << c.mode << " " << c.voice;
        for (int s = 0; s < 18; ++s) {
            if (s == c.slots[0] || s == c.slots[1]) continue;
            EXPECT_EQ(m.fm.SLOTPARAM[s], before[s]) << s;
        }
    }
}

TEST(FmVolume, CutsTo127AndRewritesBothLevelRegisters) {
    Machine m;
    m.started();
    m.fm.SETVOICEVOLUME(0, 200);
    EXPECT_EQ(m.fm.VOICEVOL[0], 127);
    EXPECT_EQ(m.take(), (Writes{{0x40, 0x4F}, {0x43, 0x00}}));
    m.fm.SETVOICEVOLUME(0, 0);  // the FM modulator is not heard on its own and keeps its level
    EXPECT_EQ(m.take(), (Writes{{0x40, 0x4F}, {0x43, 0x3F}}));
    m.fm.SETVOICEVOLUME(9, 0);
    EXPECT_TRUE(m.take().empty());
}

TEST(FmVolume, SingleSlotDrumRewritesOneRegister) {
    Machine m;
    m.started();
    m.fm.SETMODE(1);
    m.take();
    m.fm.SETVOICEVOLUME(10, 0);  // hi-hat, slot 13
    EXPECT_EQ(m.take(), (Writes{{0x51, 0x7F}}));
}

TEST(FmModes, SetModeChangesOnlyTheRhythmBitAndVoiceCount) {
    Machine m;
    m.started();
    const auto before = m.fm.SLOTPARAM;
    m.fm.SETMODE(0x101);
    EXPECT_EQ(m.fm.PERCMODE, 1);
    EXPECT_EQ(m.fm.VOICECOUNT, 11);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x20}}));
    EXPECT_EQ(m.fm.SLOTPARAM, before);
    m.fm.SETMODE(0x100);  // low byte 0: melodic
    EXPECT_EQ(m.fm.PERCMODE, 0);
    EXPECT_EQ(m.fm.VOICECOUNT, 9);
}

TEST(FmModes, SetInitModePercussiveTunesDrumChannelsAndLoadsDrumSets) {
    Machine m;
    m.started();
    m.fm.SETINITMODE(1);
    const Writes w = m.take();
    // channels 8 then 7, 18 slot loads, 6 drum loads, the rhythm register
    ASSERT_EQ(w.size(), 4u + 135u + (8 + 7 + 7 + 8 + 7 + 8) + 1u);
    EXPECT_EQ(w[0].first, 0xA8);
    EXPECT_EQ(w[1].first, 0xB8);
    EXPECT_EQ(w[2].first, 0xA7);
    EXPECT_EQ(w[3].first, 0xB7);
    EXPECT_EQ(w.back(), (Write{0xBD, 0x20}));
    EXPECT_EQ(m.fm.VOICENOTE[8], 24);
    EXPECT_EQ(m.fm.VOICENOTE[7], 31);
    EXPECT_EQ(m.fm.SLOTPARAM[12], fm::PARAMBDMOD);
    EXPECT_EQ(m.fm.SLOTPARAM[15], fm::PARAMBDCAR);
    EXPECT_EQ(m.fm.SLOTPARAM[16], fm::PARAMSD);
    EXPECT_EQ(m.fm.SLOTPARAM[14], fm::PARAMTOM);
    EXPECT_EQ(m.fm.SLOTPARAM[17], fm::PARAMCYM);
    EXPECT_EQ(m.fm.SLOTPARAM[13], fm::PARAMHH);
    // The drum loads come after the melodic ones, in the order bass drum, snare, tom, cymbal, hi-hat.
    const std::size_t drums = 4 + 135;
    EXPECT_EQ(w[drums + 2].first, 0x50);       // slot 12 level
    EXPECT_EQ(w[drums + 8 + 2].first, 0x53);   // slot 15
    EXPECT_EQ(w[drums + 15 + 2].first, 0x54);  // slot 16
    EXPECT_EQ(w[drums + 22 + 2].first, 0x52);  // slot 14
    EXPECT_EQ(w[drums + 30 + 2].first, 0x55);  // slot 17
    EXPECT_EQ(w[drums + 37 + 2].first, 0x51);  // slot 13
    // A first tom-tom note at driver note 24 finds channel 8 tuned already.
    m.fm.NOTEON(8, 36);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x24}}));
}

TEST(FmWaveSelect, EnableWritesZeroWavesThenRegister01) {
    Machine m;
    m.started();
    m.fm.SETASLOTPARAM(5, fm::param::WAVE, 3);
    m.take();
    m.fm.SETWAVESEL(0);
    Writes w = m.take();
    ASSERT_EQ(w.size(), 19u);
    EXPECT_EQ(w.back(), (Write{0x01, 0x00}));
    m.fm.SETWAVESEL(7);
    w = m.take();
    ASSERT_EQ(w.size(), 19u);
    for (std::size_t s = 0; s < 18; ++s) EXPECT_EQ(w[s], (Write{reg(0xE0, fm::SLOTOFFSET[s]), 0x00}));
    EXPECT_EQ(w.back(), (Write{0x01, 0x20}));
    EXPECT_EQ(m.fm.WAVESELENABLE, 0x20);
    // The stored wave stays and reaches the chip at the slot's next load.
    EXPECT_EQ(m.fm.SLOTPARAM[5][fm::param::WAVE], 3);
    EXPECT_EQ(m.chip.registers()[0xE5], 0x00);
    m.fm.SNDSETALLPRM(5);
    EXPECT_EQ(m.chip.registers()[0xE5], 0x03);
}

}  // namespace
