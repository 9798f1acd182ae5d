// Plays a C-major scale on FM voice 0 and prints every chip register write as `TIME RR VV`:
// TIME the virtual time in PIT periods (decimal), RR and VV the register and value in hex.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fm/fm_driver.h"
#include "opl/ym3812.h"
#include "pc/clock.h"
#include "pc/port_bus.h"
#include "pc/register_recorder.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view arg = argv[1];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: scale_trace\n"
                        "Plays a C-major scale on FM voice 0 after a cold start and prints every chip\n"
                        "register write as 'TIME RR VV' (TIME in PIT periods, RR VV in hex).\n");
            return 0;
        }
        std::fprintf(stderr, "scale_trace: unexpected argument '%s' (try --help)\n", argv[1]);
        return 2;
    }

    pc::Clock clock;
    pc::PortBus bus{clock};
    opl::Ym3812 chip;
    chip.attach(bus);
    pc::RegisterRecorder recorder;
    bus.add_observer(recorder);
    fm::FmDriver fm{bus};

    if (!fm.SOUNDCOLDINIT(opl::Ym3812::kDefaultBase)) {
        std::fprintf(stderr, "scale_trace: no FM chip detected at port 0x388\n");
        return 1;
    }

    constexpr std::uint16_t kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    constexpr pc::PitTime kNoteTicks = 20;  // driver ticks a note is held
    constexpr pc::PitTime kGapTicks = 5;    // driver ticks of silence after it
    for (std::uint16_t note : kScale) {
        fm.NOTEON(0, note);
        clock.advance(kNoteTicks * pc::kPitPeriodsPerDriverTick);
        fm.NOTEOFF(0);
        clock.advance(kGapTicks * pc::kPitPeriodsPerDriverTick);
    }
    chip.advance_to(clock.now());

    for (const pc::RegisterWrite& w : recorder.writes()) {
        std::printf("%llu %02x %02x\n", static_cast<unsigned long long>(w.time), w.reg, w.value);
    }
    return std::ferror(stdout) ? 1 : 0;
}
