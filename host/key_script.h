// Headless keyboard: a script of keys, each due at a timer tick, read by DOS direct console
// input as if typed. Items are TICK:KEY separated by spaces; TICK counts timer ticks since the
// program took over the timer, KEY is one character (UTF-8, given to the program in code page
// 437), a name (space, esc, up, down, left, right, f1..f10: the last ones as 0 then the scan
// code) or 0xNN for one byte. A script without esc gets one a tick after its last key, so a
// program that ends on ESC always ends.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console_io.h"
#include "host/console_screen.h"

namespace host {

// The last tick a script may name: a day at the timer's 50 ticks a second. A run steps through
// every tick before a key, so one far beyond would never come.
inline constexpr std::uint64_t kMaxScriptTick = 4'320'000;

struct ScriptedKey {
    std::uint64_t tick;
    std::uint8_t byte;
    bool operator==(const ScriptedKey&) const = default;
};

struct KeyScriptParse {
    std::vector<ScriptedKey> keys;  // in the order they are read
    std::string error;              // empty on success
};

KeyScriptParse parse_key_script(std::string_view script);

class KeyScriptConsole final : public pc::ConsoleIo {
public:
    // ticks: timer ticks since the program took over the timer, as the machine counts them.
    KeyScriptConsole(std::vector<ScriptedKey> keys, std::function<std::uint64_t()> ticks, int out_fd = 1);

    void write_char(std::uint8_t c) override;
    bool read_char_nowait(std::uint8_t& c) override;

    // True while keys remain to be read (due or not).
    bool keys_left() const { return !keys_.empty(); }
    void flush() { screen_.flush(); }

private:
    std::deque<ScriptedKey> keys_;
    std::function<std::uint64_t()> ticks_;
    ConsoleScreen screen_;
};

}  // namespace host
