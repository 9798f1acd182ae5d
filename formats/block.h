// Tune blocks: a count, a table of 16-bit offsets and the tunes, each a MIDI image stored plain
// or packed with a dictionary of 256 byte pairs.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace formats {

struct BlockError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a tune is stored: plain; 'C', pairs taken from the image's first byte; 'c', a filler byte
// first so that the pairs straddle the other way.
enum class TunePacking { plain, C, c };

const char* tune_packing_name(TunePacking p);

// The tune data for image in the given form, or nothing when its pairs do not fit the dictionary.
std::optional<std::vector<uint8_t>> pack_tune(std::span<const uint8_t> image, TunePacking packing);

struct PackedTune {
    TunePacking packing;
    std::vector<uint8_t> data;
    std::vector<uint8_t> image;  // the image the driver reads from data: the one given, or it shaped
};

// The tune in the given form; for C or c, when the image's own pairs do not fit the dictionary,
// the image shaped for it (shape_for_pairs) within max_image bytes. Nothing when neither fits.
std::optional<PackedTune> pack_or_shape(std::span<const uint8_t> image, TunePacking packing, size_t max_image);

// The most image bytes a packing lets the driver address (its 16-bit logical positions).
inline size_t largest_image(TunePacking p) { return p == TunePacking::c ? 0xFFFF : 0x10000; }

// The smallest form among those allowed (plain wins a tie, then C), shaping the image where
// that lets a packing store it.
PackedTune choose_packing(std::span<const uint8_t> image, std::span<const TunePacking> allowed);

// A block of the given tunes (at most 255), the offsets in tune order. Throws when the block
// would not fit the 65,535 bytes that can be loaded.
std::vector<uint8_t> write_block(const std::vector<std::vector<uint8_t>>& tunes);

// The number of tunes, and one tune's MIDI image (header chunk up to the end of the last track
// chunk that its header counts), read through the packing as the player reads it.
int block_tune_count(std::span<const uint8_t> block);
// With cut_short given, an image whose last chunk runs past the end of the block is the bytes up
// to that end (as the player reads them) and *cut_short says so; without it, BlockError.
std::vector<uint8_t> block_tune_image(std::span<const uint8_t> block, int tune, TunePacking* packing = nullptr,
                                      bool* cut_short = nullptr);

}  // namespace formats
