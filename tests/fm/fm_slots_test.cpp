#include <gtest/gtest.h>

#include <array>

#include "fm_machine.h"

namespace {

using fm_test::Machine;
using fm_test::Writes;
namespace param = fm::param;

TEST(FmSlotLevel, FoldsVoiceAndChannelVolumeIntoTheAttenuation) {
    struct Case {
        const char* what;
        std::uint16_t slot;
        std::uint8_t percmode, tl, fm_bit, ksl, voicevol, chanvol;
        std::uint8_t expected;  // value of register 0x40 + offset
    };
    const Case cases[] = {
        {"carrier, loudest", 3, 0, 0, 0, 0, 127, 0x80, 0x00},
        {"carrier, volume 0", 3, 0, 0, 0, 0, 0, 0x80, 0x3F},
        {"carrier, half volume", 3, 0, 0, 0, 0, 64, 0x80, 0x1F},  // (63*64+64)>>7 = 32
        {"FM modulator ignores voice volume", 0, 0, 15, 1, 1, 0, 0x80, 0x4F},
        {"FM modulator, channel volume 0", 0, 0, 15, 1, 1, 127, 0x00, 0x7F},
        {"additive modulator follows voice volume", 0, 0, 15, 0, 0, 0, 0x80, 0x3F},
        {"hi-hat modulator (voice 10) scaled", 13, 1, 0, 1, 0, 0, 0x80, 0x3F},
        {"tom-tom modulator (voice 8) scaled", 14, 1, 0, 1, 0, 0, 0x80, 0x3F},
        {"bass drum modulator (voice 6) unscaled", 12, 1, 11, 1, 0, 0, 0x80, 0x0B},
        {"bass drum modulator additive", 12, 1, 11, 0, 0, 0, 0x80, 0x3F},
        {"slot 13 in melodic mode is voice 7, FM modulator", 13, 0, 0, 1, 0, 0, 0x80, 0x00},
        {"channel volume 0xFF clamps at 63", 3, 0, 0, 0, 0, 127, 0xFF, 0x00},
        {"channel volume 0xFF raises level 23 to 45", 3, 0, 40, 0, 0, 127, 0xFF, 0x12},
        {"channel volume 0x40 halves", 3, 0, 0, 0, 0, 127, 0x40, 0x20},
        {"TL counts by its low 6 bits", 3, 0, 0x41, 0, 0, 127, 0x80, 0x01},
        {"KSL counts modulo 4", 3, 0, 0, 0, 5, 127, 0x80, 0x40},
    };
    for (const Case& c : cases) {
        Machine m;
        m.started();
        m.fm.PERCMODE = c.percmode;
        m.fm.SLOTPARAM[c.slot][param::TL] = c.tl;
        m.fm.SLOTPARAM[c.slot][param::FM] = c.fm_bit;
        m.fm.SLOTPARAM[c.slot][param::KSL] = c.ksl;
        const unsigned voice = c.percmode ? fm::SLOTVOICEPERC[c.slot] : fm::SLOTVOICEMELO[c.slot];
        m.fm.VOICEVOL[voice] = c.voicevol;
        m.fm.CHANVOL[voice] = c.chanvol;
        m.fm.SNDSKSLLEVEL(c.slot);
        EXPECT_EQ(m.take(), (Writes{{static_cast<std::uint8_t>(0x40 + fm::SLOTOFFSET[c.slot]), c.expected}}))
            << c.what;
    }
}

TEST(FmSlotWriters, ComposeTheirRegisterFromTheStoredParameters) {
    Machine m;
    m.started();
    // slot 7: offset 0x09, channel 4, a modulator
    m.fm.SLOTPARAM[7] = {2, 0x1F, 9, 0x1A, 0x13, 1, 0x17, 0x16, 0, 1, 1, 1, 0, 3};
    m.fm.SNDSAVEK(7);
    m.fm.SNDSATTDECAY(7);
    m.fm.SNDSSUSRELEASE(7);
    m.fm.SNDSFEEDFM(7);
    m.fm.SNDWAVESELECT(7);
    EXPECT_EQ(m.take(), (Writes{{0x29, 0xFF}, {0x69, 0xA7}, {0x89, 0x36}, {0xC4, 0x13}, {0xE9, 0x03}}));
}

TEST(FmSlotWriters, FeedbackAndConnectionComeFromModulatorsOnly) {
    Machine m;
    m.started();
    m.fm.SETMODE(1);
    m.take();
    for (std::uint16_t slot : {std::uint16_t{3}, std::uint16_t{16}, std::uint16_t{17}}) m.fm.SNDSFEEDFM(slot);  // carriers (snare, cymbal)
    EXPECT_TRUE(m.take().empty());
    m.fm.SNDSFEEDFM(13);  // hi-hat writes channel 7
    m.fm.SNDSFEEDFM(14);  // tom-tom writes channel 8
    EXPECT_EQ(m.take(), (Writes{{0xC7, 0x06}, {0xC8, 0x06}}));
}

TEST(FmSlotWriters, WaveSelectNeedsTheEnableFlag) {
    Machine m;
    m.started();
    const std::array<std::uint16_t, 13> params{};
    m.fm.WAVESELENABLE = 0;
    m.fm.SETSLOTPARAM(0, params.data(), 2);
    EXPECT_EQ(m.take().back(), (std::pair<std::uint8_t, std::uint8_t>{0xE0, 0x00}));
    EXPECT_EQ(m.fm.SLOTPARAM[0][param::WAVE], 2);
    m.fm.WAVESELENABLE = 0x20;
    m.fm.SNDWAVESELECT(0);
    EXPECT_EQ(m.take(), (Writes{{0xE0, 0x02}}));
    m.fm.SETSLOTPARAM(0, params.data(), 7);  // only the low 2 bits of the wave are kept
    EXPECT_EQ(m.fm.SLOTPARAM[0][param::WAVE], 3);
}

TEST(FmSlotLoaders, FullLoadWritesGlobalsThenEachRegisterOfTheSlot) {
    Machine m;
    m.started();
    const std::array<std::uint16_t, 13> words = {0x101, 0x102, 2, 0xF, 0x9, 0, 3, 4, 0x10, 0, 0, 0, 1};
    m.fm.SETSLOTPARAM(6, words.data(), 1);  // modulator: offset 0x08, channel 3
    EXPECT_EQ(m.fm.SLOTPARAM[6], (fm::SlotParams{1, 2, 2, 0xF, 9, 0, 3, 4, 0x10, 0, 0, 0, 1, 1}));
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x00}, {0x08, 0x00}, {0x48, 0x50}, {0xC3, 0x04},
                                {0x68, 0xF3}, {0x88, 0x94}, {0x28, 0x02}, {0xE8, 0x01}}));
    const std::array<std::uint8_t, 13> bytes = {0, 1, 7, 0xF, 0xF, 1, 0xF, 0xF, 0, 0, 0, 0, 0};
    m.fm.SETCHARSLOTPARAM(9, bytes.data(), 0);  // carrier: offset 0x0B, no 0xC0 write
    EXPECT_EQ(m.fm.PARAMSCRATCH[2], 7);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x00}, {0x08, 0x00}, {0x4B, 0x00},
                                {0x6B, 0xFF}, {0x8B, 0xFF}, {0x2B, 0x21}, {0xEB, 0x00}}));
}

TEST(FmSlotLoaders, SingleParameterRewritesItsOneRegister) {
    // parameter number -> register written for slot 0 (offset 0, channel 0); 0 = none
    const std::array<std::uint8_t, 20> reg_of = {0x40, 0x20, 0xC0, 0x60, 0x80, 0x20, 0x60, 0x80, 0x40, 0x20,
                                                 0x20, 0x20, 0xC0, 0xE0, 0xBD, 0xBD, 0x08, 0xBD, 0, 0};
    for (std::uint16_t number = 0; number < reg_of.size(); ++number) {
        Machine m;
        m.started();
        m.fm.SNDSETPRM(0, number);
        const Writes w = m.take();
        if (reg_of[number] == 0) {
            EXPECT_TRUE(w.empty()) << number;
        } else {
            ASSERT_EQ(w.size(), 1u) << number;
            EXPECT_EQ(w[0].first, reg_of[number]) << number;
        }
    }
}

TEST(FmSlotLoaders, SetASlotParamStoresOneValue) {
    Machine m;
    m.started();
    m.fm.SETASLOTPARAM(4, param::AR, 0x10C);  // slot 4: offset 0x04
    EXPECT_EQ(m.fm.SLOTPARAM[4][param::AR], 0x0C);
    EXPECT_EQ(m.take(), (Writes{{0x64, 0xC2}}));
}

TEST(FmSlotLoaders, SetASlotParamGlobalNumbersSetTheFlagAndTouchNoSlot) {
    Machine m;
    m.started();
    const auto before = m.fm.SLOTPARAM;
    m.fm.SETASLOTPARAM(0, param::AMDEPTH, 1);
    m.fm.SETASLOTPARAM(5, param::VIBDEPTH, 0x101);
    m.fm.SETASLOTPARAM(17, param::NOTESEL, 1);
    m.fm.SETASLOTPARAM(0, param::PERCMODE, 1);
    EXPECT_EQ(m.take(), (Writes{{0xBD, 0x80}, {0xBD, 0xC0}, {0x08, 0x40}, {0xBD, 0xE0}}));
    EXPECT_EQ(m.fm.AMDEPTH, 1);
    EXPECT_EQ(m.fm.VIBDEPTH, 1);
    EXPECT_EQ(m.fm.NOTESEL, 1);
    EXPECT_EQ(m.fm.PERCMODE, 1);
    EXPECT_EQ(m.fm.VOICECOUNT, 9);  // the mode is SETMODE's to change
    m.fm.SETASLOTPARAM(0, 18, 0x55);  // no such parameter
    EXPECT_TRUE(m.take().empty());
    EXPECT_EQ(m.fm.SLOTPARAM, before);
}

}  // namespace
