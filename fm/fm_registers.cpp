// Register access through the board's two ports, board detection by timer 1, and the writers of
// the two global registers 0x08 and 0xBD.
#include "fm/fm_driver.h"

namespace fm {

namespace {
// Status reads that give the chip time to take an address write and a data write.
constexpr int kReadsAfterAddress = 6;
constexpr int kReadsAfterData = 35;
// Status reads that timer 1, loaded with 0xFF, needs to overflow (one 80-microsecond step).
constexpr int kReadsForTimer1 = 200;
constexpr std::uint8_t kStatusFlags = 0xE0;  // IRQ, timer 1, timer 2
}  // namespace

void FmDriver::SNDOUTPUT(std::uint8_t reg, std::uint8_t value) {
    io_.out8(SNDPORT, reg);
    (void)io_.in8_repeated(SNDPORT, kReadsAfterAddress);
    io_.out8(static_cast<std::uint16_t>(SNDPORT + 1), value);
    (void)io_.in8_repeated(SNDPORT, kReadsAfterData);
}

std::uint8_t FmDriver::SNDINPUT() { return io_.in8(SNDPORT); }

bool FmDriver::BOARDINSTALLED() {
    SNDOUTPUT(0x04, 0x60);  // mask both timers
    SNDOUTPUT(0x04, 0x80);  // reset the flags
    const std::uint8_t first = SNDINPUT();
    SNDOUTPUT(0x02, 0xFF);  // timer 1 one step from overflow
    SNDOUTPUT(0x04, 0x21);  // start timer 1, timer 2 masked
    (void)io_.in8_repeated(SNDPORT, kReadsForTimer1);
    const std::uint8_t second = SNDINPUT();
    SNDOUTPUT(0x04, 0x60);
    SNDOUTPUT(0x04, 0x80);
    return (first & kStatusFlags) == 0x00 && (second & kStatusFlags) == 0xC0;
}

void FmDriver::SETGPARAM(std::uint16_t amDepth, std::uint16_t vibDepth, std::uint16_t noteSel) {
    AMDEPTH = static_cast<std::uint8_t>(amDepth);
    VIBDEPTH = static_cast<std::uint8_t>(vibDepth);
    NOTESEL = static_cast<std::uint8_t>(noteSel);
    SNDSAMVIBRHYTHM();
    SNDSNOTESEL();
}

void FmDriver::SNDSNOTESEL() { SNDOUTPUT(0x08, NOTESEL ? 0x40 : 0x00); }

void FmDriver::SNDSAMVIBRHYTHM() {
    std::uint8_t value = PERCBITS & 0x1F;
    if (AMDEPTH) value |= 0x80;
    if (VIBDEPTH) value |= 0x40;
    if (PERCMODE) value |= 0x20;
    SNDOUTPUT(0xBD, value);
}

}  // namespace fm
