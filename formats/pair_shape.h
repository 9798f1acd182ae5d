// Shaping a tune image for the pair dictionary: the same events, which the driver reads and plays
// exactly as before, written so that few different byte pairs occur where the packing cuts the
// stream into pairs.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/block.h"

namespace formats {

// The image rewritten so that its pairs, as packing (C or c) takes them, fit the 256-entry
// dictionary and the image stays within max_image bytes; nothing when the shaper cannot bring
// them down that far, or the image holds something it does not rewrite (a track without an end,
// a system message, a tempo event whose length is not 3).
//
// What may change, none of which the driver sees:
// - a delta time or an event length written with a leading 0x80 byte (the same number);
// - a channel status written out or left to running status (never after a meta or system-
//   exclusive event, where the driver's running status is that event's);
// - a note off written as a note on of velocity 0, and its release velocity; and, only for a
//   tune whose pairs do not fit otherwise, its note number (the driver ends whatever note the
//   voice plays), kept where that costs no pair;
// - one free byte after a sequencer-specific event's data (its length counts it), or after a
//   track's end-of-track event (its chunk length counts it).
std::optional<std::vector<uint8_t>> shape_for_pairs(std::span<const uint8_t> image, TunePacking packing,
                                                    size_t max_image);

}  // namespace formats
