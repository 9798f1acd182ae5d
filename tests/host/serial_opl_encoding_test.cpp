// The two serial encodings of a register write and the --opl option's forms.
#include <gtest/gtest.h>

#include <vector>

#include "host/opl_target.h"
#include "host/serial_opl_encoding.h"

namespace {

using host::SerialEncoding;
using host::SerialWrite;

TEST(SerialEncoding, BytesOfAWrite) {
    struct Case {
        SerialEncoding encoding;
        SerialWrite write;
        host::SerialBytes bytes;
    } cases[] = {
        {SerialEncoding::sync, {0, 0x00, 0x00}, {0x80, 0x00, 0x00}},
        {SerialEncoding::sync, {0, 0xBD, 0x20}, {0x82, 0x7A, 0x20}},
        {SerialEncoding::sync, {0, 0xFF, 0xFF}, {0x83, 0x7F, 0x7F}},
        {SerialEncoding::sync, {1, 0x05, 0x01}, {0x84, 0x0A, 0x01}},
        {SerialEncoding::plain, {0, 0xB3, 0x2A}, {0x00, 0xB3, 0x2A}},
        {SerialEncoding::plain, {1, 0x05, 0x80}, {0x01, 0x05, 0x80}},
    };
    for (const auto& c : cases) EXPECT_EQ(host::encode_serial_write(c.encoding, c.write), c.bytes);
}

TEST(SerialEncoding, EveryWriteDecodesAsSentAndOnlySyncFirstBytesHaveTheTopBit) {
    for (const auto encoding : {SerialEncoding::sync, SerialEncoding::plain}) {
        host::SerialWriteDecoder decoder(encoding);
        for (unsigned bank = 0; bank < 2; ++bank) {
            for (unsigned reg = 0; reg < 256; ++reg) {
                for (unsigned value = 0; value < 256; ++value) {
                    const SerialWrite w{static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(reg),
                                        static_cast<std::uint8_t>(value)};
                    const auto bytes = host::encode_serial_write(encoding, w);
                    if (encoding == SerialEncoding::sync) {
                        ASSERT_TRUE(bytes[0] & 0x80);
                        ASSERT_FALSE((bytes[1] | bytes[2]) & 0x80);
                    }
                    ASSERT_FALSE(decoder.feed(bytes[0]));
                    ASSERT_FALSE(decoder.feed(bytes[1]));
                    ASSERT_EQ(decoder.feed(bytes[2]), w);
                }
            }
        }
    }
}

TEST(SerialEncoding, SyncFindsTheNextWriteAfterALostByte) {
    host::SerialWriteDecoder decoder(SerialEncoding::sync);
    // A write's tail with its first byte lost, a write cut short, then a whole one.
    const std::vector<std::uint8_t> line = {0x7A, 0x20, 0x82, 0x7A, 0x82, 0x7A, 0x20};
    std::vector<SerialWrite> got;
    for (const auto b : line)
        if (const auto w = decoder.feed(b)) got.push_back(*w);
    EXPECT_EQ(got, (std::vector<SerialWrite>{{0, 0xBD, 0x20}}));
    EXPECT_EQ(decoder.dropped(), 4u);
}

TEST(OplTarget, Forms) {
    struct Case {
        const char* value;
        bool serial;
        const char* device;
        SerialEncoding encoding;
    } good[] = {
        {"emulated", false, "", SerialEncoding::sync},
        {"serial:/dev/ttyUSB0", true, "/dev/ttyUSB0", SerialEncoding::sync},
        {"serial:/dev/ttyACM1,plain", true, "/dev/ttyACM1", SerialEncoding::plain},
        {"serial:/dev/ttyS0,sync", true, "/dev/ttyS0", SerialEncoding::sync},
    };
    for (const auto& c : good) {
        std::string error;
        const auto t = host::parse_opl_target(c.value, error);
        EXPECT_EQ(error, "") << c.value;
        EXPECT_EQ(t.serial, c.serial) << c.value;
        EXPECT_EQ(t.device, c.device) << c.value;
        EXPECT_EQ(t.encoding, c.encoding) << c.value;
    }
    for (const char* bad : {"", "serial", "serial:", "serial:,plain", "serial:/dev/ttyUSB0,fast", "opl3"}) {
        std::string error;
        host::parse_opl_target(bad, error);
        EXPECT_EQ(error.rfind("option --opl", 0), 0u) << bad << ": " << error;
    }
}

}  // namespace
