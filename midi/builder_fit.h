// Building a tune that the driver can play from a block: the image within the 65,536 logical
// positions the driver addresses, the stored tune within the room of a block, and, for a tune
// that does not fit whole, the measures the caller allows tried in order.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/block.h"
#include "midi/builder.h"

namespace midi {

// A block of one tune holds the count, one offset and the tune.
inline constexpr size_t kLargestTuneData = 0xFFFF - 4;
// The driver keeps 16-bit logical positions: the image (after the filler byte of 'c') must end
// within them.
inline constexpr size_t kLogicalPositions = 0x10000;

// What may give way, in the order given, when the whole tune does not fit: drum sounds merged
// harder (then one sound per drum voice), melodic sounds (those that differ little play as one,
// then fewer sounds in each stretch, down to as many as voices: timbre events are what fills a
// dense tune), the quietest channels left out one at a time (at most half of those that play),
// the end of the tune.
enum class FitMeasure { merge_drums, fewer_timbres, drop_quietest, end };

// "merge-drums", "fewer-timbres", "drop-quietest", "end"; nothing for another word.
std::optional<FitMeasure> fit_measure(const std::string& word);
const char* fit_measure_name(FitMeasure m);

struct FittedTune {
    BuiltTune built;
    formats::PackedTune packed;  // its image is the one the block holds: built's, or that shaped for packing
    std::vector<std::string> gave_way;  // what each measure taken gave up, in words
    std::string why_stopped;            // for a tune stopped early: what it would need whole
};

// The stored form of image among the allowed ones that the driver can read whole and a block can
// hold, the smallest (a packed one may hold the image shaped for its dictionary); nothing when
// none can.
std::optional<formats::PackedTune> pack_for_block(std::span<const uint8_t> image, std::span<const formats::TunePacking> allowed);

// Whether pack_for_block finds a form, the quick answers tried first.
bool fits_block(std::span<const uint8_t> image, std::span<const formats::TunePacking> allowed);

// Throws SmfError when the tune does not fit and the measures allowed cannot make it.
FittedTune build_to_fit(const SmfFile& input, const BuildOptions& options, std::span<const formats::TunePacking> allowed,
                        std::span<const FitMeasure> measures);

}  // namespace midi
