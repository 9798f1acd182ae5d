#include "formats/register_trace.h"

#include <cstdio>

namespace formats {

std::string register_trace_write_line(std::uint32_t step, std::uint8_t reg, std::uint8_t value) {
    char line[32];
    std::snprintf(line, sizeof line, "%u %02x %02x", static_cast<unsigned>(step), reg, value);
    return line;
}

std::string register_trace_request_line(std::uint32_t step, std::string_view name,
                                        std::initializer_list<std::uint32_t> args, bool ok) {
    std::string line = std::to_string(step) + " = ";
    line += name;
    char number[16];
    const char* separator = " ";
    for (std::uint32_t arg : args) {
        std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(arg));
        line += separator;
        line += number;
        separator = ",";
    }
    line += ok ? " -> ok" : " -> fail";
    return line;
}

void RegisterTraceWriter::on_port_write(std::uint16_t port, std::uint8_t value, pc::PitTime) {
    if (port == base_) address_ = value;
    else if (port == base_ + 1) write(address_, value);
}

void RegisterTraceWriter::write(std::uint8_t reg, std::uint8_t value) {
    out_ << register_trace_write_line(step_, reg, value);
    if (decode_) out_ << "  " << decoder_.decode(reg, value);
    out_ << '\n';
}

void RegisterTraceWriter::request(std::string_view name, std::initializer_list<std::uint32_t> args, bool ok) {
    out_ << register_trace_request_line(step_, name, args, ok) << '\n';
}

}  // namespace formats
