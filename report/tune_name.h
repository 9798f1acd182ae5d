// A tune's name as files carry it: the text of its first track-name event, as UTF-8 for tags
// and titles, and as a part of a file name that every file system and shell takes as it is.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "formats/block_check.h"

namespace report {

// A MIDI file's text is bytes: kept when it is UTF-8, else read as Latin-1.
std::string text_as_utf8(const std::string& s);

// The tune's name, UTF-8, without surrounding blanks or control characters; empty when the tune
// names nothing (or is not in the block).
std::string tune_title(const formats::BlockCheck& check, unsigned tune);

// "Groove in E Dorian" gives "groove-in-e-dorian": ASCII letters (lowercased) and digits kept,
// every run of anything else one '-', none at either end, at most kMaxNamePart characters (cut
// at a '-' where one is near). Empty when nothing is left.
inline constexpr std::size_t kMaxNamePart = 48;
std::string tune_file_name_part(const std::string& title);

}  // namespace report
