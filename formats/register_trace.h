// The readable register trace: one line per chip register write and one per request.
//   S RR VV                  step S in decimal, register and value as two lowercase hex digits
//   S = NAME ARGS -> ok      a request and its result ("-> fail" when it failed); ARGS are
//                            lowercase 0x-hex numbers separated by commas, absent when none
//   S RR VV  WORDS           with decoding on: the write in words (register_decode.h)
// RegisterTraceWriter follows the chip's address/data protocol on the bus and writes the
// register lines as they happen; the owner sets the step and adds the request lines.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "formats/register_decode.h"
#include "pc/port_bus.h"

namespace formats {

std::string register_trace_write_line(std::uint32_t step, std::uint8_t reg, std::uint8_t value);
std::string register_trace_request_line(std::uint32_t step, std::string_view name,
                                        std::initializer_list<std::uint32_t> args, bool ok);

class RegisterTraceWriter final : public pc::PortWriteObserver {
public:
    explicit RegisterTraceWriter(std::ostream& out, std::uint16_t base_port = 0x388) : out_(out), base_(base_port) {}

    void set_step(std::uint32_t step) { step_ = step; }
    // Each write line also says in words what the write does.
    void set_decode(bool on) { decode_ = on; }
    std::uint32_t step() const { return step_; }

    void on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime now) override;
    // A register write seen some other way than on the bus.
    void write(std::uint8_t reg, std::uint8_t value);
    void request(std::string_view name, std::initializer_list<std::uint32_t> args, bool ok);

private:
    std::ostream& out_;
    std::uint16_t base_;
    std::uint8_t address_ = 0;
    std::uint32_t step_ = 0;
    bool decode_ = false;
    RegisterDecoder decoder_;
};

}  // namespace formats
