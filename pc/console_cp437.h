// Code page 437, the PC's character set, against Unicode: the keyboard's UTF-8 input becomes
// the bytes a DOS program expects, and the screen's bytes become UTF-8 for the terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The byte of code page 437 for a Unicode character typed on the keyboard: ASCII as itself,
// the upper half through the table; nullopt for characters the code page lacks.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);

// The Unicode character a byte of the upper half shows as (bytes below 0x80 are ASCII).
char32_t cp437_to_unicode(std::uint8_t byte);

// UTF-8 of one character (for the terminal's screen).
std::string utf8_encode(char32_t c);

}  // namespace pc
