// Character classes of the parsers.
#pragma once
#include <cstdint>

namespace inters::chars {

constexpr bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr std::uint8_t upper(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// The bytes a file name is built of: letters, digits, some punctuation and every byte from 0x7F.
// Wildcards, separators and the bytes DOS reserves are not among them.
constexpr bool is_name_char(std::uint8_t c) {
    if (is_letter(c) || (c >= '0' && c <= '9') || c >= 0x7F) return true;
    return c == 0x21 || (c >= 0x23 && c <= 0x29) || c == 0x2D || c == 0x40 || (c >= 0x5E && c <= 0x60) ||
           c == 0x7B || c == 0x7D || c == 0x7E;
}

constexpr bool is_line_end(std::uint8_t c) { return c == '\r' || c == '\n'; }

}  // namespace inters::chars
