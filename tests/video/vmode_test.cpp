#include "video/vmode.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "pc/port_bus.h"
#include "pc/vga_devices.h"
#include "pc/video_bios.h"

namespace {

struct PortLog final : pc::PortWriteObserver {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    void on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime) override {
        writes.emplace_back(port, value);
    }
};

struct VmodeTest : ::testing::Test {
    pc::Clock clock;
    pc::PortBus bus{clock};
    pc::RealMemory memory;
    pc::InterruptFlag flag;
    pc::VgaDevices vga;
    pc::VideoBios bios{memory, bus};
    video::Vmode vmode{bus, bios, memory, flag};
    PortLog log;

    void SetUp() override {
        bus.attach(vga, pc::VgaDevices::kFirstPort, pc::VgaDevices::kLastPort);
        bios.install();
        bus.add_observer(log);
    }
};

TEST(Pc1Pal, UnpacksThreeBitLevelsIntoDacLevels) {
    std::array<std::uint8_t, 32> src{};
    const std::uint8_t entries[][2] = {{0x07, 0x70}, {0x00, 0x07}, {0xF8, 0x88}, {0x03, 0x52}};
    for (std::size_t i = 0; i < 4; ++i) {
        src[2 * i] = entries[i][0];
        src[2 * i + 1] = entries[i][1];
    }
    for (std::uint8_t level = 0; level < 8; ++level) {  // one ramp per channel for entries 4..11
        src[2 * (4 + level)] = level;
        src[2 * (4 + level) + 1] = static_cast<std::uint8_t>((level << 4) | level);
    }
    std::array<std::uint8_t, 48> dst;
    dst.fill(0xAA);
    video::Vmode::pc1_pal(src, dst);
    const std::array<std::uint8_t, 3> expected[] = {{63, 63, 0}, {0, 0, 63}, {0, 0, 0}, {27, 45, 18}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((std::array<std::uint8_t, 3>{dst[3 * i], dst[3 * i + 1], dst[3 * i + 2]}), expected[i]) << i;
    }
    for (std::uint8_t level = 0; level < 8; ++level) {
        const std::size_t at = 3 * (4 + level);
        const std::uint8_t v = static_cast<std::uint8_t>(level * 9);
        EXPECT_EQ((std::array<std::uint8_t, 3>{dst[at], dst[at + 1], dst[at + 2]}), (std::array<std::uint8_t, 3>{v, v, v}));
    }
    EXPECT_EQ(dst[45], 0) << "all 48 bytes written";
}

TEST_F(VmodeTest, ResmodeWithoutSavedModeDoesNothingAtAll) {
    vmode.RESMODE();
    EXPECT_EQ(bios.calls(), 0u);
    EXPECT_TRUE(log.writes.empty());
    EXPECT_EQ(vmode.SAVED_MODE, 0xFF);
    EXPECT_EQ(memory.read8(pc::VideoBios::kMode), 3);
}

TEST_F(VmodeTest, VidmodeSavesAndResmodeSwapsBack) {
    vmode.VIDMODE(0x13);
    EXPECT_EQ(vmode.SAVED_MODE, 3);
    EXPECT_EQ(memory.read8(pc::VideoBios::kMode), 0x13);
    vmode.RESMODE();
    EXPECT_EQ(memory.read8(pc::VideoBios::kMode), 3);
    EXPECT_EQ(vmode.SAVED_MODE, 0x13);
    vmode.RESMODE();
    EXPECT_EQ(memory.read8(pc::VideoBios::kMode), 0x13);
    EXPECT_EQ(bios.mode_sets(), 3u);
}

TEST_F(VmodeTest, FindCrtcAdrFollowsTheBiosDataArea) {
    EXPECT_EQ(vmode.find_crtc_adr(), 0x3D4);
    vmode.VIDMODE(7);
    EXPECT_EQ(vmode.CRTC_PORT, 0x3D4) << "unchanged until asked";
    EXPECT_EQ(vmode.find_crtc_adr(), 0x3B4);
    EXPECT_EQ(vmode.CRTC_PORT, 0x3B4);
}

TEST_F(VmodeTest, ScreenAddressWritesHighThenLowAsIndexDataPairs) {
    vmode.screen_address(0x1234);
    EXPECT_EQ(log.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                              {0x3D4, 0x0C}, {0x3D5, 0x12}, {0x3D4, 0x0D}, {0x3D5, 0x34}}));
    EXPECT_EQ(vga.crtc(0x0C), 0x12);
    EXPECT_EQ(vga.crtc(0x0D), 0x34);
}

TEST_F(VmodeTest, SplitAtSetsLineCompare80WithItsHighBitsClear) {
    vga.load_crtc(0x11, 0x0E);  // registers 0-7 unprotected
    vga.load_crtc(0x07, 0xFF);
    vga.load_crtc(0x09, 0x4F);
    vmode.split_at();
    EXPECT_EQ(vga.crtc(0x18), 0x50);
    EXPECT_EQ(vga.crtc(0x07), 0x01) << "the whole overflow register";
    EXPECT_EQ(vga.crtc(0x09), 0x0F) << "only bit 6 cleared";
}

TEST_F(VmodeTest, CrtcProtectSetsOrClearsBit7AndKeepsTheRest) {
    vga.load_crtc(0x11, 0x0E);
    vmode.crtc_protect(0x80);
    EXPECT_EQ(vga.crtc(0x11), 0x8E);
    // Registers 0-7 now refuse writes, except line compare bit 8.
    vga.load_crtc(0x07, 0xFF);
    vmode.split_at();
    EXPECT_EQ(vga.crtc(0x07), 0xEF);
    EXPECT_EQ(vga.crtc(0x18), 0x50);
    vmode.crtc_protect(0x7F);
    EXPECT_EQ(vga.crtc(0x11), 0x0E);
    vmode.split_at();
    EXPECT_EQ(vga.crtc(0x07), 0x01);
}

TEST_F(VmodeTest, SendAttrConResetsTheFlipFlopAndTurnsTheDisplayBackOn) {
    bus.out8(0x3C0, 0x05);  // leave the flip-flop expecting data
    ASSERT_FALSE(vga.attribute_expects_index());
    flag.disable();
    vmode.send_attr_con(0x02, 0x3A);
    EXPECT_EQ(vga.attribute(0x02), 0x3A);
    EXPECT_EQ(vga.attribute_index(), 0x20);
    EXPECT_FALSE(vga.attribute_expects_index());
    EXPECT_EQ(vga.status_reads(), 2u);
    EXPECT_TRUE(flag.enabled()) << "interrupts enabled on return whatever they were";
}

TEST_F(VmodeTest, SendAttrConUsesTheMonochromeStatusPort) {
    vmode.VIDMODE(7);
    const std::uint32_t reads = vga.status_reads();
    vmode.send_attr_con(0x01, 0x07);
    EXPECT_EQ(vga.status_reads(), reads + 2);
    EXPECT_EQ(vga.attribute(0x01), 0x07);
}

TEST_F(VmodeTest, ChangeEgaPalLoadsTheSixteenPaletteRegisters) {
    std::array<std::uint8_t, 16> table;
    for (std::uint8_t i = 0; i < 16; ++i) table[i] = static_cast<std::uint8_t>(0x3F - i);
    vmode.change_ega_pal(table);
    for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(vga.attribute(i), 0x3F - i);
    EXPECT_EQ(vga.attribute(0x10), 0x0C) << "mode control untouched";
    EXPECT_EQ(vga.attribute_writes(), 16u);
}

TEST_F(VmodeTest, ChangeVgaPalLoadsADacBlockThroughTheBios) {
    const pc::FarPtr table{0x2000, 0x0005};
    const std::uint8_t rgb[] = {1, 2, 3, 63, 62, 61};
    for (std::uint16_t i = 0; i < 6; ++i) memory.write8(table.plus(i), rgb[i]);
    vmode.CHANGE_VGA_PAL(200, 2, table);
    EXPECT_EQ(bios.last_call().ax, 0x1012);
    EXPECT_EQ(vga.dac(200), (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(vga.dac(201), (std::array<std::uint8_t, 3>{63, 62, 61}));
    EXPECT_EQ(vga.dac(202), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

}  // namespace
