#include "pc/video_bios.h"

namespace pc {

namespace {
constexpr bool monochrome_mode(std::uint8_t mode) { return mode == 7 || mode == 0x0F; }
constexpr std::uint8_t columns_of(std::uint8_t mode) {
    switch (mode) {
        case 0: case 1: case 4: case 5: case 0x0D: case 0x13: return 40;
        default: return 80;
    }
}
}  // namespace

void VideoBios::install(bool monochrome) {
    set_mode(monochrome ? 7 : 3);
    mode_sets_ = 0;
}

void VideoBios::set_mode(std::uint8_t mode) {
    ++mode_sets_;
    const bool mono = monochrome_mode(mode);
    memory_.write8(kMode, mode);
    memory_.write16(kColumns, columns_of(mode));
    memory_.write8(kPage, 0);
    memory_.write16(kCrtcPort, mono ? 0x3B4 : 0x3D4);
    memory_.write8(kRows, 24);
    ports_.out8(0x3C2, mono ? 0x66 : 0x67);
}

void VideoBios::int10(Regs& r) {
    ++calls_;
    last_ = r;
    switch (r.ah()) {
        case 0x00:
            set_mode(r.al() & 0x7F);  // bit 7: keep the screen's contents, which we never touch
            break;
        case 0x0F:
            r.set_al(memory_.read8(kMode));
            r.set_ah(static_cast<std::uint8_t>(memory_.read16(kColumns)));
            r.set_bh(memory_.read8(kPage));
            break;
        case 0x10: {
            const FarPtr table{r.es, r.dx};
            switch (r.al()) {
                case 0x10:
                    ports_.out8(0x3C8, r.bl());
                    ports_.out8(0x3C9, r.dh());
                    ports_.out8(0x3C9, r.ch());
                    ports_.out8(0x3C9, r.cl());
                    break;
                case 0x12:
                    ports_.out8(0x3C8, r.bl());
                    for (std::uint32_t i = 0; i < 3u * r.cx; ++i) {
                        ports_.out8(0x3C9, memory_.read8(table.plus(static_cast<std::uint16_t>(i))));
                    }
                    break;
                case 0x15:
                    ports_.out8(0x3C7, r.bl());
                    r.set_dh(ports_.in8(0x3C9));
                    r.set_ch(ports_.in8(0x3C9));
                    r.set_cl(ports_.in8(0x3C9));
                    break;
                case 0x17:
                    ports_.out8(0x3C7, r.bl());
                    for (std::uint32_t i = 0; i < 3u * r.cx; ++i) {
                        memory_.write8(table.plus(static_cast<std::uint16_t>(i)), ports_.in8(0x3C9));
                    }
                    break;
                default: break;
            }
            break;
        }
        default: break;
    }
}

}  // namespace pc
