// The names a register log carries where its format has room for them (DRO and IMF keep them
// after the music data, where players that do not know them stop reading).
#pragma once
#include <cstddef>
#include <string>

namespace formats {

struct LogTags {
    std::string title;    // the tune's name
    std::string author;   // who made the music, when known
    std::string remarks;  // which tune of which block, and the program that wrote the log
};

// At most n bytes of s, cut before a UTF-8 sequence rather than inside it.
inline std::string utf8_prefix(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace formats
