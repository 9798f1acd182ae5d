/*
 * Makes a tune's stored name fit for display and for file names. tune_title converts the raw bytes
 * to UTF-8 before trimming them, and tune_file_name_part reduces a title to ASCII words.
 */
#include "report/tune_name.h"

#include <cctype>

namespace report {
namespace {

bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of bytes that must follow the lead byte; 4 marks a byte that cannot
        // start a sequence, such as a stray 0x80.
        const size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (n == 4 || i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

// A MIDI file's text is bytes: kept when it is UTF-8, else read as Latin-1 (JSON needs UTF-8).
std::string text_as_utf8(const std::string& s) {
    if (valid_utf8(s)) return s;
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Latin-1 codes from 0x80 up take two bytes: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string tune_title(const formats::BlockCheck& check, unsigned tune) {
    if (tune >= check.tunes.size()) return {};
    const std::string text = text_as_utf8(check.tunes[tune].events.name);
    // Multi-byte UTF-8 uses only bytes from 0x80 up, so trimming and replacing blanks cannot split
    // a character.
    const auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    std::string title;
    for (std::size_t i = begin; i < end; ++i) title += blank(text[i]) ? ' ' : text[i];
    return title;
}

std::string tune_file_name_part(const std::string& title) {
    std::string part;
    for (char ch : title) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && std::isalnum(c))
            part += static_cast<char>(std::tolower(c));
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    if (part.size() > kMaxNamePart) {
        // A '-' at index 24 to 48 is where the cut goes, so words stay whole; with none there, the
        // part is cut at 48 characters.
        const std::size_t dash = part.rfind('-', kMaxNamePart);
        part.resize(dash != std::string::npos && dash >= kMaxNamePart / 2 ? dash : kMaxNamePart);
    }
    while (!part.empty() && part.back() == '-') part.pop_back();
    return part;
}

}  // namespace report
