#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "midi/bank.h"
#include "midi/timbre.h"

using namespace midi;

namespace {

// Hand-worked: every field of every register takes a distinct value.
const FmPatch kPatch{{0xE5, 0x9A, 0xC3, 0x4E, 0x02}, {0x11, 0x40, 0xF1, 0x27, 0x01}, 0x0B};
const Timbre kTimbre{2, 5, 5, 12, 4, 1, 3, 14, 26, 1, 1, 0, 0,   // modulator; additive: FM 0
                     1, 1, 5, 15, 2, 0, 1, 7, 0, 0, 0, 1, 0,    // carrier
                     2, 1};

TEST(Timbre, RegisterBytesGiveTheTwentyEightValues) {
    EXPECT_EQ(timbre_from_patch(kPatch), kTimbre);
    EXPECT_EQ(patch_from_timbre(kTimbre), kPatch);
    FmPatch fm = kPatch;
    fm.rC0 = 0x0E;  // feedback 7, frequency modulation
    Timbre t = timbre_from_patch(fm);
    EXPECT_EQ(t[2], 7);
    EXPECT_EQ(t[12], 1);
}

TEST(Timbre, SingleOperatorTimbreCarriesTheOperatorInTheFirstHalf) {
    Timbre t = single_operator_timbre(kPatch.car, 0x00);
    EXPECT_EQ((std::vector<uint8_t>(t.begin(), t.begin() + 13)),
              (std::vector<uint8_t>{1, 1, 0, 15, 2, 0, 1, 7, 0, 0, 0, 1, 1}));
    EXPECT_EQ(t[26], 1);
}

std::vector<uint8_t> op2_bank() {
    std::vector<uint8_t> b(8 + 175 * 36 + 175 * 32, 0);
    std::memcpy(b.data(), "#OPL_II#", 8);
    // Program 0: the voice bytes in file order.
    const uint8_t v[16] = {0xE5, 0xC3, 0x4E, 0x02, 0x80, 0x1A, 0x0B, 0x11, 0xF1, 0x27, 0x01, 0x40, 0x00, 0, 0xF4, 0xFF};
    std::memcpy(b.data() + 8 + 4, v, 16);
    // Drum note 36 (record 129): fixed note 40.
    uint8_t* d = b.data() + 8 + 129 * 36;
    d[0] = 0x01;
    d[3] = 40;
    std::memcpy(d + 4, v, 16);
    std::memcpy(b.data() + 8 + 175 * 36, "Test Piano", 10);
    return b;
}

TEST(Bank, GenmidiRecordsBecomeInstruments) {
    auto b = op2_bank();
    Bank bank = parse_op2(b.data(), b.size());
    EXPECT_EQ(bank.melodic[0].patch, kPatch);
    EXPECT_EQ(bank.melodic[0].note_offset, -12);
    EXPECT_FALSE(bank.melodic[0].fixed_note);
    EXPECT_EQ(bank.melodic[0].name, "Test Piano");
    ASSERT_TRUE(bank.drums[36]);
    EXPECT_EQ(bank.drums[36]->fixed_note, 40);
    EXPECT_TRUE(bank.drums[35]);
    EXPECT_TRUE(bank.drums[81]);
    EXPECT_FALSE(bank.drums[82]);
}

TEST(Bank, GenmidiLumpIsFoundInAWad) {
    auto lump = op2_bank();
    std::vector<uint8_t> wad{'P', 'W', 'A', 'D', 2, 0, 0, 0, 0, 0, 0, 0};
    wad.insert(wad.end(), {1, 2, 3, 4});  // another lump
    size_t at = wad.size();
    wad.insert(wad.end(), lump.begin(), lump.end());
    size_t dir = wad.size();
    auto entry = [&](uint32_t pos, uint32_t len, const char* name) {
        for (uint32_t x : {pos, len})
            for (int i = 0; i < 4; ++i) wad.push_back(static_cast<uint8_t>(x >> (8 * i)));
        char n[8]{};
        std::memcpy(n, name, std::strlen(name));
        wad.insert(wad.end(), n, n + 8);
    };
    entry(12, 4, "DMXGUS");
    entry(static_cast<uint32_t>(at), static_cast<uint32_t>(lump.size()), "GENMIDI");
    for (int i = 0; i < 4; ++i) wad[8 + i] = static_cast<uint8_t>(dir >> (8 * i));
    EXPECT_EQ(parse_wad_genmidi(wad.data(), wad.size()).melodic[0].patch, kPatch);
    wad[dir + 16 + 8] = 'X';  // rename the lump
    EXPECT_THROW(parse_wad_genmidi(wad.data(), wad.size()), BankError);
}

std::vector<uint8_t> sbi_file() {
    std::vector<uint8_t> b{'S', 'B', 'I', 0x1A};
    b.resize(36, 0);
    const uint8_t r[16] = {0xE5, 0x11, 0x9A, 0x40, 0xC3, 0xF1, 0x4E, 0x27, 0x02, 0x01, 0x0B, 0, 0, 0, 0, 0};
    b.insert(b.end(), r, r + 16);
    return b;
}

TEST(Bank, SbiFolderNamesProgramsAndDrumsAndKeepsTheRestBuiltIn) {
    auto dir = std::filesystem::temp_directory_path() / ("build-sbi-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put("005-lead.SBI", sbi_file());
    put("d38-snare.sbi", sbi_file());
    put("notes.txt", {1, 2, 3});
    Bank bank = load_bank(dir);
    EXPECT_EQ(bank.melodic[5].patch, kPatch);
    EXPECT_EQ(bank.melodic[0].patch, builtin_bank().melodic[0].patch);
    ASSERT_TRUE(bank.drums[38]);
    EXPECT_EQ(bank.drums[38]->patch, kPatch);
    EXPECT_EQ(bank.drums[38]->fixed_note, 38);
    put("007-bad.sbi", {'S', 'B', 'I', 0x1A, 0});
    EXPECT_THROW(load_bank(dir), BankError);
    std::filesystem::remove_all(dir);
}

TEST(Bank, FilesOfAnotherFormatAreRefused) {
    auto path = std::filesystem::temp_directory_path() / "build-not-a-bank.mid";
    std::ofstream(path, std::ios::binary) << "MThd\0\0\0\6";
    try {
        load_bank(path);
        ADD_FAILURE();
    } catch (const BankError& e) {
        EXPECT_NE(std::string(e.what()).find("not an instrument bank"), std::string::npos);
    }
    std::filesystem::remove(path);
    auto b = op2_bank();
    EXPECT_THROW(parse_op2(b.data(), 1000), BankError);
}

TEST(Bank, BuiltInBankCoversEveryProgramAndTheCommonDrums) {
    const Bank& bank = builtin_bank();
    for (int p = 0; p < 128; ++p) EXPECT_NE(bank.melodic[p].patch.car.r60, 0) << p;  // an attack
    for (int n = 35; n <= 81; ++n) EXPECT_TRUE(bank.drums[n]) << n;
}

}  // namespace
