// The tune block tester: loads the tune block named on the command line into a 64 KB block,
// hands it to the music driver, installs the timer tick that clocks the music, and then starts
// and stops tunes from the keyboard, reporting whenever a tune starts or stops playing.
//
// It reaches the PC as a DOS program does: DOS and the video BIOS through software interrupts,
// its variables in its data segment, the driver through DRIVER_ENTRY alone.
#pragma once
#include <cstdint>

#include "TESTFM/tester_data.h"
#include "driver/music_driver.h"
#include "inters/data_segment.h"
#include "inters/ticker.h"
#include "pc/cpu_regs.h"
#include "video/vmode.h"

namespace testfm {

struct TesterContext {
    pc::SoftwareInterrupts& ints;  // INT 21h and INT 10h
    inters::DataSegment data;      // the program's data segment
    std::uint16_t psp;             // the program segment prefix DOS gave at start
    driver::MusicDriver& driver;
    inters::Ticker& ticker;
    video::Vmode& vmode;
};

class Tester {
public:
    // Also puts the load image's initialised data into the data segment, and makes this the
    // tester whose TICK_ROUTINE the timer tick runs.
    explicit Tester(TesterContext context);
    ~Tester();
    Tester(const Tester&) = delete;
    Tester& operator=(const Tester&) = delete;

    // The program's entry; every way out ends in FINISH. Leaves by DOS's terminate request.
    [[noreturn]] void TESTER_START();
    // On every timer tick while the ticker is installed: one driver tick.
    void TICK_ROUTINE();
    // The one exit path: ticker removed, block freed, video mode restored, exit code 0.
    [[noreturn]] void FINISH();
    // The break path (the host stops the program): all tunes stopped, then FINISH, as after
    // ESC but without "Done.".
    [[noreturn]] void BREAK_EXIT();

    std::uint16_t block_segment() const { return ctx_.data.u16(data::block_segment); }
    // Playing state of tune t (0..34) as last seen: 0xFF playing, 0 not.
    std::uint8_t tune_status(unsigned tune) const {
        return ctx_.data.u8(static_cast<std::uint16_t>(data::tune_status + (kTuneKeys - 1 - tune)));
    }

    // The tune byte a key starts (bit 7: repeat), or -1 for a key that starts none.
    int tune_byte_for_key(std::uint8_t key) const;

private:
    void print(Message message);
    bool request(driver::DriverRequest& req) { return !ctx_.driver.DRIVER_ENTRY(req); }
    bool check_tune(std::uint8_t tune);
    void stop_tunes();
    void poll_tunes();
    [[noreturn]] void keyboard_loop();

    TesterContext ctx_;
};

}  // namespace testfm
