#include "formats/register_trace.h"

#include <gtest/gtest.h>

#include <sstream>

#include "pc/port_bus.h"

namespace {

TEST(RegisterTrace, LineFormats) {
    EXPECT_EQ(formats::register_trace_write_line(0, 0x0A, 0xF0), "0 0a f0");
    EXPECT_EQ(formats::register_trace_write_line(1234, 0xBD, 0x00), "1234 bd 00");
    EXPECT_EQ(formats::register_trace_request_line(0, "init", {0}, true), "0 = init 0x0 -> ok");
    EXPECT_EQ(formats::register_trace_request_line(3, "start", {0x85, 0}, true), "3 = start 0x85,0x0 -> ok");
    EXPECT_EQ(formats::register_trace_request_line(40, "stopall", {}, true), "40 = stopall -> ok");
    EXPECT_EQ(formats::register_trace_request_line(41, "req", {8}, false), "41 = req 0x8 -> fail");
    EXPECT_EQ(formats::register_trace_request_line(7, "freq", {9, 0xABCD}, true), "7 = freq 0x9,0xabcd -> ok");
}

TEST(RegisterTrace, WriterFollowsTheAddressAndDataPorts) {
    pc::Clock clock;
    pc::PortBus bus{clock};
    std::ostringstream out;
    formats::RegisterTraceWriter trace{out};
    bus.add_observer(trace);
    bus.out8(0x388, 0x20);
    bus.out8(0x389, 0x01);
    bus.out8(0x389, 0x02);  // data again: same register
    trace.set_step(5);
    bus.out8(0x388, 0xB0);
    bus.out8(0x38A, 0x77);  // not the chip
    bus.out8(0x389, 0x31);
    trace.request("check", {5}, false);
    EXPECT_EQ(out.str(), "0 20 01\n0 20 02\n5 b0 31\n5 = check 0x5 -> fail\n");
}

}  // namespace
