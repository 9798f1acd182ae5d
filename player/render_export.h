// Exports one tune's chip register writes as a VGM or DRO log. Every write from the cold start
// on is logged at the time it was made. A repeating tune's VGM loops at the driver's restart.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "player/play_tune.h"

namespace tuneblk {

enum class ChipLogKind { vgm, dro };

bool chip_log_kind_for(const std::filesystem::path& path, ChipLogKind& kind);

struct ExportSettings {
    PlayRequest play;  // play.plays: plays before the loop (VGM) or in all (DRO)
    double tail_seconds = 2.0;  // the render's tail rule (support_render_audio.h); none before a VGM loop
    std::string block_name;     // for the VGM tag
};

struct ExportReport {
    PlayOutcome outcome;
    pc::PitTime end = 0;                 // where the log ends
    std::optional<pc::PitTime> loop_at;  // the restart tick at which the VGM loops
};

// Throws formats::ChipLogError on file errors and StartRefused when the tune will not start.
ExportReport export_tune(Rig& rig, const ExportSettings& settings, const std::filesystem::path& out, ChipLogKind kind);

}  // namespace tuneblk
