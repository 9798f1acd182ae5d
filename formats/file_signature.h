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
    bool bank = false;    // a WAD or GENMIDI bank (what tuneblk build --bank takes)
};

// What each command reads, so that a file of another kind can be named for what it is.
enum class InputKind { tune_block, midi, bank, chip_stream };
// "a tune block", "a Standard MIDI File", "an instrument bank", "a chip register stream".
const char* input_kind_name(InputKind kind);

// What bytes are when their signature is that of a known file that is not a tune block: a
// Standard MIDI File (also inside RIFF RMID), a WAV, FLAC or Ogg audio file, a WAD, a GENMIDI
// bank, a VGM or DRO chip log, a PNG or SVG picture.
std::optional<OtherFile> recognise_other_file(std::span<const std::uint8_t> bytes);

// What bytes (a file's first 65,535 or all of it) are when they are known to be something other
// than what wanted takes: a file its signature tells, a tune block to the commands that take
// none, and binary bytes where a text stream is wanted. Nothing when they may be what is wanted.
std::optional<OtherFile> recognise_input(std::span<const std::uint8_t> bytes, InputKind wanted);

// The one message for such a file: "FILE: a WAV audio file, not a Standard MIDI File; play it
// with any audio player". A file named "-" (standard input) keeps the advice's placeholders.
std::string other_kind_message(const OtherFile& other, InputKind wanted, const std::string& file);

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
