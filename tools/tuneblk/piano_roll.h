// Piano roll of a played tune: time across, one lane per FM voice, notes as bars at their pitch
// shaded by level, drum hits as marks, the tune's end as a line. PNG or SVG by the file name.
#pragma once
#include <filesystem>
#include <string>

#include "player/player.h"

namespace tuneblk {

enum class PlotKind { png, svg };

bool plot_kind_for(const std::filesystem::path& path, PlotKind& kind);

// Throws std::runtime_error naming the file when it cannot be written.
void write_piano_roll(const player::PlayedTune& tune, const std::string& title, const std::filesystem::path& path,
                      PlotKind kind);

}  // namespace tuneblk
