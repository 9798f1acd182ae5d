// A bus with the chip at 0x388, a register recorder and an FM driver on it, for the FM tests.
#pragma once
#include <cstdint>
#include <vector>

#include "fm/fm_driver.h"
#include "opl/ym3812.h"
#include "pc/port_bus.h"
#include "pc/register_recorder.h"

namespace fm_test {

using Writes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

struct Machine {
    pc::Clock clock;
    pc::PortBus bus{clock};
    opl::Ym3812 chip;
    pc::RegisterRecorder recorder;
    fm::FmDriver fm{bus};

    explicit Machine(bool with_chip = true) {
        if (with_chip) chip.attach(bus);
        bus.add_observer(recorder);
    }

    // Cold start at 0x388, then forget the writes it made.
    Machine& started() {
        fm.SOUNDCOLDINIT(0x388);
        recorder.clear();
        return *this;
    }

    // The (register, value) pairs written since the last clear, and clears them.
    Writes take() {
        Writes w;
        for (const auto& r : recorder.writes()) w.emplace_back(r.reg, r.value);
        recorder.clear();
        return w;
    }
};

}  // namespace fm_test
