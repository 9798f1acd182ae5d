#include "host/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/console_cp437.h"

namespace {

std::vector<std::uint8_t> decode(const std::string& terminal_bytes, bool quiet_after = true) {
    host::KeyDecoder decoder;
    std::deque<std::uint8_t> out;
    for (char c : terminal_bytes) decoder.feed(static_cast<std::uint8_t>(c), out);
    if (quiet_after) decoder.flush(out);
    return {out.begin(), out.end()};
}

struct KeyCase {
    const char* what;
    std::string sent;
    std::vector<std::uint8_t> dos;
};

TEST(KeyDecoder, TurnsTerminalKeysIntoDosKeys) {
    const KeyCase cases[] = {
        {"plain ASCII", "1a Z", {'1', 'a', ' ', 'Z'}},
        {"UK shifted 3 (pound sign)", "\xC2\xA3", {0x9C}},
        {"accented letters", "\xC3\xA9\xC3\x9C", {0x82, 0x9A}},
        {"box drawing, three bytes", "\xE2\x95\x90", {0xCD}},
        {"no code page 437 character: ignored", "x\xE2\x82\xAC" "y\xF0\x9F\x8E\xB5", {'x', 'y'}},
        {"broken UTF-8 dropped, next byte kept", "\xC3" "A\x80", {'A'}},
        {"lone ESC", "\x1B", {0x1B}},
        {"cursor keys (CSI)", "\x1B[A\x1B[B\x1B[C\x1B[D", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"cursor keys (SS3)", "\x1BOA\x1BOD", {0, 0x48, 0, 0x4B}},
        {"cursor key with modifier", "\x1B[1;5A", {0, 0x48}},
        {"F1-F4 (SS3)", "\x1BOP\x1BOS", {0, 0x3B, 0, 0x3E}},
        {"F5, F10, F12 (tilde)", "\x1B[15~\x1B[21~\x1B[24~", {0, 0x3F, 0, 0x44, 0, 0x86}},
        {"Linux console F1", "\x1B[[A", {0, 0x3B}},
        {"home, end, insert, delete, pages", "\x1B[H\x1B[4~\x1B[2~\x1B[3~\x1B[5~\x1B[6~",
         {0, 0x47, 0, 0x4F, 0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
        {"unknown sequence dropped", "\x1B[99~q", {'q'}},
        {"ESC then a key", "\x1Bx", {0x1B, 'x'}},
        {"backspace as a PC sends it", "\x7F", {0x08}},
        {"enter stays CR", "\r", {0x0D}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.sent), c.dos) << c.what;
}

TEST(KeyDecoder, EscapeWaitsForTheRestOfItsSequence) {
    host::KeyDecoder decoder;
    std::deque<std::uint8_t> out;
    decoder.feed(0x1B, out);
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(out.empty());
    decoder.feed('[', out);
    decoder.feed('A', out);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), (std::vector<std::uint8_t>{0, 0x48}));
}

TEST(Cp437, RoundTripsTheUpperHalf) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const auto byte = pc::cp437_from_unicode(pc::cp437_to_unicode(static_cast<std::uint8_t>(b)));
        ASSERT_TRUE(byte.has_value()) << b;
        EXPECT_EQ(*byte, b);
    }
    EXPECT_EQ(pc::utf8_encode(pc::cp437_to_unicode(0x9C)), "\xC2\xA3");
}

}  // namespace
