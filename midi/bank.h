// Instrument banks: a patch per General MIDI program and per drum note.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "midi/timbre.h"

namespace midi {

// The second voice of a double-voice instrument: its own sound and note offset, and a detune
// (the bank's fine tune) in semitones.
struct SecondVoice {
    FmPatch patch;
    int note_offset = 0;
    double detune = 0;
    bool operator==(const SecondVoice&) const = default;
};

struct Instrument {
    FmPatch patch;
    int note_offset = 0;               // semitones added to the played note
    std::optional<uint8_t> fixed_note; // the note always played (drums mostly)
    std::optional<SecondVoice> second; // played on a voice of its own when one is free
    std::string name;
};

struct Bank {
    std::string name;
    std::array<Instrument, 128> melodic;                 // by program number
    std::array<std::optional<Instrument>, 128> drums;    // by note of the drum channel
};

struct BankError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The bank's file itself failed (unreadable, too large), as opposed to what it holds.
struct BankFileError : BankError {
    using BankError::BankError;
};

// This project's own bank: one sound per program family and the common drums.
const Bank& builtin_bank();

// A GENMIDI bank (an .op2 file, or the GENMIDI lump of a WAD file), or a folder of SBI files.
// Programs and drums that a folder does not cover keep the built-in sounds. BankError names the
// problem (the caller adds the file name).
Bank load_bank(const std::filesystem::path& path);

// The parsers behind load_bank, for bytes already in memory.
Bank parse_op2(const uint8_t* data, size_t size);
Bank parse_wad_genmidi(const uint8_t* data, size_t size);
// One SBI instrument file.
Instrument parse_sbi(const uint8_t* data, size_t size);

}  // namespace midi
