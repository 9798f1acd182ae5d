#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "fm/fm_tables.h"

namespace {

TEST(FmPitchTables, FrequencyNumbersMatchTheCheckRows) {
    struct Row { int row; std::array<std::uint16_t, 16> entries; };
    const Row rows[] = {
        {0, {0x02B2, 0x02B4, 0x02B7, 0x02B9, 0x02BC, 0x02BE, 0x02C1, 0x02C3,
             0x02C6, 0x02C9, 0x02CB, 0x02CE, 0x02D0, 0x02D3, 0x02D6, 0x02D8}},
        {6, {0x03CF, 0x03D3, 0x03D7, 0x03DA, 0x03DE, 0x03E1, 0x03E5, 0x03E8,
             0x03EC, 0x03F0, 0x03F3, 0x03F7, 0x03FB, 0x03FE, 0xFE01, 0xFE03}},
        {11, {0xFE8B, 0xFE8D, 0xFE90, 0xFE92, 0xFE95, 0xFE97, 0xFE99, 0xFE9C,
              0xFE9E, 0xFEA1, 0xFEA3, 0xFEA5, 0xFEA8, 0xFEAA, 0xFEAD, 0xFEAF}},
    };
    for (const Row& r : rows) {
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(static_cast<std::uint16_t>(fm::FNUMTABLE[r.row * 16 + c]), r.entries[c])
                << "row " << r.row << " column " << c;
        }
    }
}

TEST(FmPitchTables, EntriesSwitchToTheHigherBlockExactlyAbove1023) {
    for (int k = 0; k < 192; ++k) {
        const int e = fm::FNUMTABLE[k];
        if (k < 110) {
            EXPECT_TRUE(e >= 690 && e <= 1022) << k;
        } else {
            ASSERT_LT(e, 0) << k;
            const int fnum = e & 0x3FF;
            EXPECT_TRUE(fnum >= 513 && fnum <= 687) << k;
        }
    }
    // Rising across the whole table once the halving of the upper part is undone.
    for (int k = 1; k < 192; ++k) {
        auto full = [](int e) { return e < 0 ? (e & 0x3FF) * 2 : e; };
        EXPECT_GE(full(fm::FNUMTABLE[k]), full(fm::FNUMTABLE[k - 1])) << k;
    }
}

TEST(FmPitchTables, NoteOctaveAndSemitone) {
    for (int n = 0; n < 96; ++n) {
        EXPECT_EQ(fm::NOTEOCTAVE[n], n / 12);
        EXPECT_EQ(fm::NOTESEMITONE[n], n % 12);
    }
}

}  // namespace
