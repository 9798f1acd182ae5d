#include <gtest/gtest.h>

#include "dos_test_machine.h"

namespace {

namespace layout = pc::layout;
using dos_test::DosMachine;

pc::Regs memory_request(std::uint8_t function, std::uint16_t bx, std::uint16_t es = 0) {
    pc::Regs r;
    r.set_ah(function);
    r.bx = bx;
    r.es = es;
    return r;
}

// The chain from the arena's start: (segment of the MCB, type, owner, size) for each block.
struct Block {
    std::uint16_t mcb;
    char type;
    std::uint16_t owner, size;
    bool operator==(const Block&) const = default;
};
std::vector<Block> chain(const pc::RealMemory& mem) {
    std::vector<Block> blocks;
    for (std::uint16_t seg = layout::kArenaStart;;) {
        const Block b{seg, static_cast<char>(mem.read8({seg, 0})), mem.read16({seg, 1}), mem.read16({seg, 3})};
        blocks.push_back(b);
        if (b.type != 'M' || blocks.size() > 50) break;
        seg = static_cast<std::uint16_t>(seg + 1 + b.size);
    }
    return blocks;
}

TEST(DosMemory, TheLoadedProgramLeavesTheRestFree) {
    DosMachine m;
    const std::uint16_t psp = layout::kPspSegment;
    const std::uint16_t free_size = layout::kConventionalTop - layout::kFreeArena - 1;
    EXPECT_EQ(chain(m.mem), (std::vector<Block>{{layout::kArenaStart, 'M', psp, layout::kEnvironmentParagraphs},
                                                {psp - 1, 'M', psp, layout::kProgramParagraphs},
                                                {layout::kFreeArena, 'Z', 0, free_size}}));
}

TEST(DosMemory, TheTestersBlockComesFromFreeMemoryAndGoesBack) {
    DosMachine m;
    pc::Regs r = memory_request(0x48, 0x1000);
    m.dos.int21(r);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.ax, layout::kFreeArena + 1);
    EXPECT_EQ(chain(m.mem)[2], (Block{layout::kFreeArena, 'M', layout::kPspSegment, 0x1000}));

    pc::Regs second = memory_request(0x48, 0x10);
    m.dos.int21(second);
    EXPECT_EQ(second.ax, layout::kFreeArena + 0x1002);

    pc::Regs release = memory_request(0x49, 0, r.ax);
    m.dos.int21(release);
    EXPECT_FALSE(release.carry);
    pc::Regs release2 = memory_request(0x49, 0, second.ax);
    m.dos.int21(release2);
    EXPECT_FALSE(release2.carry);
    EXPECT_EQ(chain(m.mem).size(), 3u) << "free neighbours merge again";
}

TEST(DosMemory, TooLittleMemoryFailsWithErrorEightAndTheLargestBlock) {
    DosMachine m(64);  // 64 KB of conventional memory in all
    pc::Regs r = memory_request(0x48, 0x1000);
    m.dos.int21(r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, pc::dos_error::kNotEnoughMemory);
    EXPECT_EQ(r.bx, 0x1000 - layout::kFreeArena - 1);

    pc::Regs fits = memory_request(0x48, r.bx);
    m.dos.int21(fits);
    EXPECT_FALSE(fits.carry);
}

TEST(DosMemory, MemoryBelowWhatTheProgramNeedsIsRaisedToIt) {
    DosMachine m(1);
    pc::Regs r = memory_request(0x48, 0xFFFF);
    m.dos.int21(r);
    EXPECT_EQ(r.ax, pc::dos_error::kNotEnoughMemory);
    EXPECT_EQ(r.bx, layout::kMinimumTop - layout::kFreeArena - 1);
}

TEST(DosMemory, ResizeGrowsIntoFreeSpaceShrinksAndReportsTheMost) {
    DosMachine m;
    pc::Regs a = memory_request(0x48, 0x100);
    m.dos.int21(a);
    pc::Regs b = memory_request(0x48, 0x100);
    m.dos.int21(b);
    pc::Regs free_a = memory_request(0x49, 0, a.ax);
    m.dos.int21(free_a);

    // a is free again; b cannot grow past the free rest, but can shrink and grow back.
    pc::Regs grow = memory_request(0x4A, 0xF000, b.ax);
    m.dos.int21(grow);
    EXPECT_TRUE(grow.carry);
    EXPECT_EQ(grow.ax, pc::dos_error::kNotEnoughMemory);
    EXPECT_EQ(grow.bx, layout::kConventionalTop - b.ax);
    pc::Regs shrink = memory_request(0x4A, 0x10, b.ax);
    m.dos.int21(shrink);
    EXPECT_FALSE(shrink.carry);
    pc::Regs regrow = memory_request(0x4A, 0x200, b.ax);
    m.dos.int21(regrow);
    EXPECT_FALSE(regrow.carry);
    // The block before b, freed, is found first fit.
    pc::Regs c = memory_request(0x48, 0x80);
    m.dos.int21(c);
    EXPECT_EQ(c.ax, a.ax);
}

TEST(DosMemory, BadBlocksAndABrokenChainAreRefused) {
    DosMachine m;
    pc::Regs bogus = memory_request(0x49, 0, 0x5000);
    m.dos.int21(bogus);
    EXPECT_TRUE(bogus.carry);
    EXPECT_EQ(bogus.ax, pc::dos_error::kInvalidMemoryBlock);

    m.mem.write8({layout::kFreeArena, 0}, 'X');  // a program wrote over an MCB
    pc::Regs r = memory_request(0x48, 0x10);
    m.dos.int21(r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, pc::dos_error::kMemoryBlocksDestroyed);
}

}  // namespace
