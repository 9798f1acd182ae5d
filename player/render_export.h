// Exports one tune's chip register writes as a VGM, DRO or IMF log. Every write from the cold
// start on is logged: in a VGM at the time it was made, in a DRO or IMF at the start of the
// driver tick that made it. Those players count each wait in whole output samples, so the waits
// of a few bus accesses inside a tick's burst of writes would each be rounded up to a whole
// millisecond or timer tick and the tune would play short or long; one point in time per tick,
// with the wait to the next tick after it, keeps their length the render's. A repeating tune's
// VGM loops at the driver's restart.
#pragma once
#include <filesystem>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "formats/imf_writer.h"
#include "player/play_tune.h"

namespace player {

enum class ChipLogKind { vgm, dro, imf };

bool chip_log_kind_for(const std::filesystem::path& path, ChipLogKind& kind);

// A log this large is no tune's: an hour of the busiest real tune logs a few megabytes.
inline constexpr std::uint64_t kMaxLogBytes = std::uint64_t{64} << 20;

struct ExportSettings {
    PlayRequest play;  // play.plays: plays before the loop (VGM) or in all (DRO)
    double tail_seconds = 2.0;  // the render's tail rule (render_samples.h); none before a VGM loop
    std::string block_name;     // for the names in the log
    std::string tune_name;      // the tune's own name (its first track name); "Tune N" when empty
    unsigned imf_rate = 560;    // the IMF player's timer, in ticks a second
    formats::ImfType imf_type = formats::ImfType::automatic;
    std::uint64_t max_bytes = kMaxLogBytes;
};

// The log grew past max_bytes; nothing is written. what() names the file and the limit.
class LogTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExportReport {
    PlayOutcome outcome;
    pc::PitTime end = 0;                 // where the log ends
    std::optional<pc::PitTime> loop_at;  // the restart tick at which the VGM loops
    int imf_type = -1;                   // the IMF type written (0 or 1)
};

// Throws formats::ChipLogError on file errors, StartRefused when the tune will not start,
// ReadPastEnd when it reads beyond the block's file and LogTooLarge past max_bytes.
ExportReport export_tune(Rig& rig, const ExportSettings& settings, const std::filesystem::path& out, ChipLogKind kind);

}  // namespace player
