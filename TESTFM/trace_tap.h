// The chip's register writes as a trace file: every write to the chip's ports, in the register
// trace's line format, with the timer ticks since the program took over the timer as the step.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>

#include "formats/register_trace.h"
#include "pc/port_bus.h"

namespace testfm {

class TraceTap final : public pc::PortWriteObserver {
public:
    TraceTap(std::ostream& out, std::function<std::uint64_t()> step) : writer_(out), step_(std::move(step)) {}

    void on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) override {
        writer_.set_step(static_cast<std::uint32_t>(step_()));
        writer_.on_port_write(port, value, now);
    }

private:
    formats::RegisterTraceWriter writer_;
    std::function<std::uint64_t()> step_;
};

}  // namespace testfm
