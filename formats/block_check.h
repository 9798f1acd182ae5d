// Sanity check of a tune block before it is played: reads the block the way the music driver
// does (count, offset table, plain or pair-packed tunes, MIDI header and track chunks) but with
// every read bounded by the loaded bytes, and says what is wrong in words a person can act on.
//
// Errors make a tune unplayable as a tune (the driver would read garbage); warnings describe
// data that plays, though not as its author probably meant.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/block.h"

namespace formats {

// "plain", "C" or "c": the words of the block's report (tune_packing_name gives the --pack words).
const char* packing_name(TunePacking p);

// What the tracks of a tune hold, read statically (voices counted with voice base 0).
struct TuneEvents {
    unsigned notes = 0;  // note-ons with a nonzero velocity on a driven voice
    std::uint16_t voices = 0;  // bit v: voice v gets a note
    bool sets_percussive = false;
    unsigned timbre_events = 0;
    unsigned mode_events = 0;
    unsigned tempo_events = 0;
    unsigned pitch_bend_range_events = 0;
    std::string name;  // the first track-name event's text, if any
    // Microseconds per quarter note over the whole tune, the start tempo included when no
    // tempo event at time 0 replaces it.
    std::uint32_t tempo_min = 0;
    std::uint32_t tempo_max = 0;
};

struct TuneCheck {
    unsigned index = 0;
    std::uint16_t offset = 0;
    TunePacking packing = TunePacking::plain;
    bool header_read = false;  // format, track_count and division are valid
    std::uint16_t format = 0;
    std::uint16_t track_count = 0;
    std::uint16_t division = 0;
    TuneEvents events;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool playable() const { return errors.empty(); }
};

struct BlockCheck {
    std::size_t size = 0;  // bytes loaded (at most 65,535)
    unsigned count = 0;
    std::vector<std::string> errors;    // the block as a whole is not a tune block
    std::vector<std::string> warnings;
    std::vector<TuneCheck> tunes;       // one per tune the count gives, tune 0 first
};

inline constexpr std::size_t kMaxLoadedBytes = 65'535;
inline constexpr std::uint32_t kStartTempo = 416'667;  // microseconds per quarter note
inline constexpr unsigned kMaxTracks = 16;

// file_size may exceed block.size() when only the first 65,535 bytes were loaded.
BlockCheck check_block(std::span<const std::uint8_t> block, std::size_t file_size);
inline BlockCheck check_block(std::span<const std::uint8_t> block) { return check_block(block, block.size()); }

}  // namespace formats
