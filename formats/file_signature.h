// Files that are often mistaken for a tune block, told apart by their first bytes, so a program
// can say what the file is and which command takes it instead of reading it as offsets.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace formats {

struct OtherFile {
    std::string what;     // "a Standard MIDI File"
    std::string instead;  // "tuneblk build -o OUT.BLK FILE makes a tune block of it"
    bool midi = false;    // a Standard MIDI File (what tuneblk build takes)
};

// What bytes are when their signature is that of a known file that is not a tune block: a
// Standard MIDI File (also inside RIFF RMID), a WAV, FLAC or Ogg audio file, a WAD, a GENMIDI
// bank, a VGM or DRO chip log, a PNG or SVG picture.
std::optional<OtherFile> recognise_other_file(std::span<const std::uint8_t> bytes);

// A file name's extension in lowercase, with its dot (".mid"); empty when it has none. What
// the tools go by where a name tells the kind of file.
std::string lowercase_extension(const std::filesystem::path& path);

// other.instead with FILE replaced by the file's name and OUT.BLK by the same name with ".BLK"
// for its extension, each quoted for a POSIX shell where it needs it, so that the command can be
// typed as it stands.
std::string other_file_advice(const OtherFile& other, const std::string& file);

// word as one word of a POSIX shell: as it is when it holds nothing the shell reads, else in
// single quotes ('it'\''s').
std::string shell_word(const std::string& word);

}  // namespace formats
