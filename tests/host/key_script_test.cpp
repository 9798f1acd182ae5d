#include "host/key_script.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Keys = std::vector<host::ScriptedKey>;

TEST(KeyScript, ParsesItemsIntoBytesAtTicks) {
    struct Case {
        const char* script;
        Keys keys;
    };
    const Case cases[] = {
        {"5:1 10:esc", {{5, '1'}, {10, 0x1B}}},
        {"0:space  3:A", {{0, ' '}, {3, 'A'}, {4, 0x1B}}},
        {"2:up 2:f10", {{2, 0}, {2, 0x48}, {2, 0}, {2, 0x44}, {3, 0x1B}}},
        {"1:\xC2\xA3", {{1, 0x9C}, {2, 0x1B}}},
        {"1:0x00 1:0x48 1:0x1b", {{1, 0}, {1, 0x48}, {1, 0x1B}}},
        {"7:: 7:0", {{7, ':'}, {7, '0'}, {8, 0x1B}}},
        // Tick order, those of one tick as written.
        {"9:b 3:a 3:c", {{3, 'a'}, {3, 'c'}, {9, 'b'}, {10, 0x1B}}},
        {"", {{0, 0x1B}}},
    };
    for (const auto& c : cases) {
        const auto parsed = host::parse_key_script(c.script);
        EXPECT_EQ(parsed.error, "") << c.script;
        EXPECT_EQ(parsed.keys, c.keys) << c.script;
    }
}

TEST(KeyScript, RejectsMalformedItems) {
    for (const char* bad : {"a", ":a", "x:a", "5:", "5:ab", "5:F1", "5:0x1", "5:0xzz", "-1:a", "5:\xE2\x82\xAC"}) {
        EXPECT_NE(host::parse_key_script(bad).error, "") << bad;
    }
}

// A run steps through every tick before a key: one it could never reach is refused, with the range.
TEST(KeyScript, RefusesTicksPastADay) {
    EXPECT_EQ(host::parse_key_script("4320000:esc").error, "");
    const std::string range = "tick out of range (0 to 4320000, a day of timer ticks)";
    for (const char* far : {"4320001:esc", "18446744073709551615:esc", "99999999999999999999999:a"}) {
        EXPECT_EQ(host::parse_key_script(far).error, "bad key script item '" + std::string(far) + "': " + range) << far;
    }
}

TEST(KeyScriptConsole, GivesKeysOnlyOnceTheirTickHasCome) {
    std::uint64_t now = 0;
    host::KeyScriptConsole console(host::parse_key_script("2:a 2:b 4:esc").keys, [&] { return now; }, -1);
    std::uint8_t c = 0;
    EXPECT_FALSE(console.read_char_nowait(c));
    now = 3;
    ASSERT_TRUE(console.read_char_nowait(c));
    EXPECT_EQ(c, 'a');
    ASSERT_TRUE(console.read_char_nowait(c));
    EXPECT_EQ(c, 'b');
    EXPECT_FALSE(console.read_char_nowait(c));
    now = 4;
    ASSERT_TRUE(console.read_char_nowait(c));
    EXPECT_EQ(c, 0x1B);
    EXPECT_FALSE(console.keys_left());
    EXPECT_FALSE(console.read_char_nowait(c));
}

}  // namespace
