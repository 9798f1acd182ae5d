#include "video/vmode.h"

namespace video {

namespace {
constexpr pc::FarPtr kBiosCrtcPort{0x40, 0x63};
constexpr std::uint16_t kAttributeController = 0x3C0;
constexpr std::uint8_t kPaletteAddressSource = 0x20;
}  // namespace

void Vmode::VIDMODE(std::uint8_t mode) {
    pc::Regs get{};
    get.ax = 0x0F00;
    bios_.intr(0x10, get);
    SAVED_MODE = get.al();

    pc::Regs set{};
    set.ax = mode;  // AH 00h: set mode
    bios_.intr(0x10, set);
}

void Vmode::RESMODE() {
    if (SAVED_MODE == kNoMode) return;
    VIDMODE(SAVED_MODE);
}

std::uint16_t Vmode::bios_crtc_port() const { return memory_.read16(kBiosCrtcPort); }

std::uint16_t Vmode::find_crtc_adr() {
    CRTC_PORT = bios_crtc_port();
    return CRTC_PORT;
}

void Vmode::CHANGE_VGA_PAL(std::uint16_t first, std::uint16_t count, pc::FarPtr table) {
    pc::Regs r{};
    r.ax = 0x1012;
    r.bx = first;
    r.cx = count;
    r.es = table.seg;
    r.dx = table.off;
    bios_.intr(0x10, r);
}

void Vmode::send_attr_con(std::uint8_t index, std::uint8_t value) {
    const std::uint16_t base = bios_crtc_port();
    const auto status = static_cast<std::uint16_t>((base & 0xFF00) | static_cast<std::uint8_t>(base + 6));
    flag_.disable();
    ports_.in8(status);  // flip-flop to its index state
    ports_.out8(kAttributeController, index);
    ports_.out8(kAttributeController, value);
    ports_.in8(status);
    ports_.out8(kAttributeController, kPaletteAddressSource);  // display back on
    flag_.enable();
}

void Vmode::change_ega_pal(std::span<const std::uint8_t, 16> table) {
    for (std::uint8_t i = 0; i < 16; ++i) send_attr_con(i, table[i]);
}

void Vmode::crtc_write(std::uint8_t index, std::uint8_t value) {
    ports_.out16(CRTC_PORT, static_cast<std::uint16_t>(index | (value << 8)));
}

void Vmode::split_at() {
    crtc_write(0x18, 0x50);  // line compare
    crtc_write(0x07, 0x01);  // overflow, whole register: line compare bit 8 = 0
    const auto data = static_cast<std::uint16_t>(CRTC_PORT + 1);
    ports_.out8(CRTC_PORT, 0x09);  // maximum scan line: clear line compare bit 9
    const std::uint8_t max_scan = ports_.in8(data);
    ports_.out8(data, static_cast<std::uint8_t>(max_scan & ~0x40));
}

void Vmode::screen_address(std::uint16_t address) {
    crtc_write(0x0C, static_cast<std::uint8_t>(address >> 8));
    crtc_write(0x0D, static_cast<std::uint8_t>(address & 0xFF));
}

void Vmode::crtc_protect(std::uint8_t flag) {
    const auto data = static_cast<std::uint16_t>(CRTC_PORT + 1);
    ports_.out8(CRTC_PORT, 0x11);  // vertical retrace end; bit 7 protects registers 0-7
    const std::uint8_t v = ports_.in8(data);
    ports_.out8(data, static_cast<std::uint8_t>((v & 0x7F) | (flag & 0x80)));
}

void Vmode::pc1_pal(std::span<const std::uint8_t, 32> source, std::span<std::uint8_t, 48> destination) {
    auto level = [](unsigned bits) { return static_cast<std::uint8_t>((bits & 7) * 63 / 7); };
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t b0 = source[2 * i];
        const std::uint8_t b1 = source[2 * i + 1];
        destination[3 * i] = level(b0);
        destination[3 * i + 1] = level(b1 >> 4);
        destination[3 * i + 2] = level(b1);
    }
}

}  // namespace video
