// Reading a block file and choosing its tunes, as tuneblk's commands and the web page both do,
// and the first reason a tune cannot be played.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/block_check.h"

namespace report {

// The block file "-": standard input, named so in messages.
inline constexpr const char* kStdinName = "standard input";

struct BlockFile {
    std::string name;                 // as given on the command line
    std::vector<std::uint8_t> bytes;  // the loaded bytes (at most 65,535)
    std::size_t file_size = 0;
};

// A file that reads but is known to be something else (a MIDI file, a WAV, ...): the message
// says what it is and which command takes it.
struct OtherFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For bytes of a known file that is not a tune block: tuneblk's message naming it ("song.mid: a
// Standard MIDI File, not a tune block; tuneblk build -o song.BLK song.mid makes a tune block of
// it"); nothing for a block or a file of no known kind. A nameless pipe keeps the advice's
// placeholders.
std::optional<std::string> other_file_message(const std::string& name, std::span<const std::uint8_t> bytes, bool named = true);

// Throws BlockFileError (player/rig.h) with a message naming the file, or OtherFileError.
BlockFile read_block(const std::filesystem::path& path);

// --tune: a number 0..127 (decimal or 0x hex), or a start byte with bit 7 for a repeating tune
// (0x85 is tune 5 repeating), or "all".
struct TuneChoice {
    bool all = false;
    std::uint8_t tune = 0;
    bool repeat = false;
};
std::optional<TuneChoice> parse_tune_choice(const std::string& text);
// What a message about a start byte adds, once: how 128 and up are read.
inline constexpr const char* kRepeatByteNote = "; 128 and up are a start byte: the tune number + 128, repeating";

// OUT.wav and tune 3 give OUT-03.wav; with a name part (tune_name.h), OUT-03-NAME.wav.
std::filesystem::path per_tune_path(const std::filesystem::path& out, unsigned tune, const std::string& name_part = {});

// The first reason tune cannot be played from this block, or nothing when it can; repeat (the
// tune came from a start byte of 128 and up) adds how that byte was read to "out of range".
std::optional<std::string> unplayable_reason(const formats::BlockCheck& check, unsigned tune, bool repeat = false);
}  // namespace report
