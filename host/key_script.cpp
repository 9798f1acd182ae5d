#include "host/key_script.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "pc/console_cp437.h"
#include "host/console_keys.h"

namespace host {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

struct NamedKey {
    std::string_view name;
    std::uint8_t first;
    std::uint8_t second;  // scan code after a 0, or nothing when first is not 0
};

constexpr NamedKey kNamedKeys[] = {
    {"space", 0x20, 0},           {"esc", kEsc, 0},
    {"up", 0, scan::kUp},         {"down", 0, scan::kDown},
    {"left", 0, scan::kLeft},     {"right", 0, scan::kRight},
    {"f1", 0, scan::kF1},         {"f2", 0, scan::kF1 + 1},
    {"f3", 0, scan::kF1 + 2},     {"f4", 0, scan::kF1 + 3},
    {"f5", 0, scan::kF1 + 4},     {"f6", 0, scan::kF1 + 5},
    {"f7", 0, scan::kF1 + 6},     {"f8", 0, scan::kF1 + 7},
    {"f9", 0, scan::kF1 + 8},     {"f10", 0, scan::kF1 + 9},
};

// One UTF-8 character, whole: its code point, or -1.
long decode_one_utf8(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len != s.size()) return -1;
    long cp = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

// The bytes of one KEY, or an error text.
std::string key_bytes(std::string_view key, std::vector<std::uint8_t>& bytes) {
    for (const auto& named : kNamedKeys) {
        if (key == named.name) {
            bytes.push_back(named.first);
            if (named.first == 0) bytes.push_back(named.second);
            return {};
        }
    }
    if (key.size() == 4 && key.starts_with("0x")) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(key.data() + 2, key.data() + 4, value, 16);
        if (ec == std::errc{} && end == key.data() + 4) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            return {};
        }
    }
    const long cp = decode_one_utf8(key);
    if (cp < 0) return "unknown key '" + std::string(key) + "'";
    const auto byte = pc::cp437_from_unicode(static_cast<char32_t>(cp));
    if (!byte) return "key '" + std::string(key) + "' has no code page 437 character";
    bytes.push_back(*byte);
    return {};
}

}  // namespace

KeyScriptParse parse_key_script(std::string_view script) {
    KeyScriptParse result;
    bool has_esc = false;
    std::size_t pos = 0;
    while (pos < script.size()) {
        if (script[pos] == ' ') {
            ++pos;
            continue;
        }
        const std::size_t end = std::min(script.find(' ', pos), script.size());
        const std::string_view item = script.substr(pos, end - pos);
        pos = end;

        const std::size_t colon = item.find(':');
        std::uint64_t tick = 0;
        const char* tick_end = item.data() + (colon == std::string_view::npos ? 0 : colon);
        const auto [p, ec] = std::from_chars(item.data(), tick_end, tick);
        if (colon != std::string_view::npos && p == tick_end &&
            (ec == std::errc::result_out_of_range || (ec == std::errc{} && tick > kMaxScriptTick))) {
            result.error = "bad key script item '" + std::string(item) + "': tick out of range (0 to " +
                           std::to_string(kMaxScriptTick) + ", a day of timer ticks)";
            return result;
        }
        if (colon == std::string_view::npos || colon == 0 || ec != std::errc{} || p != tick_end) {
            result.error = "bad key script item '" + std::string(item) + "' (expected TICK:KEY)";
            return result;
        }
        std::vector<std::uint8_t> bytes;
        if (auto error = key_bytes(item.substr(colon + 1), bytes); !error.empty()) {
            result.error = "bad key script item '" + std::string(item) + "': " + error;
            return result;
        }
        if (bytes.size() == 1 && bytes[0] == kEsc) has_esc = true;
        for (auto b : bytes) result.keys.push_back({tick, b});
    }
    // Keys are read in tick order; those of one tick in the order written.
    std::stable_sort(result.keys.begin(), result.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
    if (!has_esc) result.keys.push_back({result.keys.empty() ? 0 : result.keys.back().tick + 1, kEsc});
    return result;
}

KeyScriptConsole::KeyScriptConsole(std::vector<ScriptedKey> keys, std::function<std::uint64_t()> ticks, int out_fd)
    : keys_(keys.begin(), keys.end()), ticks_(std::move(ticks)), screen_(out_fd) {}

void KeyScriptConsole::write_char(std::uint8_t c) { screen_.put(c); }

bool KeyScriptConsole::read_char_nowait(std::uint8_t& c) {
    if (keys_.empty() || keys_.front().tick > ticks_()) return false;
    c = keys_.front().byte;
    keys_.pop_front();
    return true;
}

}  // namespace host
