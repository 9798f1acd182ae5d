// What tuneblk info tells about a block: the sanity check's findings plus each tune's length,
// found by playing it offline (silently) up to an hour.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/block_check.h"
#include "pc/clock.h"
#include "report/block_input.h"

namespace report {

struct TuneInfo {
    const formats::TuneCheck* check = nullptr;
    std::optional<std::uint64_t> ticks;  // driver ticks from the start to the end; none if unplayable
    bool ended = false;                  // false: still playing at the one-hour cap
    std::vector<std::string> play_errors;  // found while playing it (a read past the file's end)
};

struct BlockInfo {
    std::string name;
    formats::BlockCheck check;
    std::vector<TuneInfo> tunes;
};

BlockInfo gather_info(const BlockFile& block);
nlohmann::json info_json(const BlockInfo& info);
std::string info_table(const BlockInfo& info);

// Seconds of n driver ticks.
inline double ticks_to_seconds(std::uint64_t n) {
    return static_cast<double>(n) * pc::kPitPeriodsPerDriverTick / pc::kPitHz;
}

}  // namespace report
