// The block check and tuneblk info's report of it on any block, in the table and in JSON.
// (The lengths that info finds by playing each tune are left out: the driver target plays
// blocks.)
//
// Checked: nothing but that the check and both reports return, whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/block_check.h"
#include "fuzz/fuzz_check.h"
#include "report/info_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > formats::kMaxLoadedBytes) return 0;
    report::BlockInfo info;
    info.name = "FUZZ.BLK";
    info.check = formats::check_block(std::span<const std::uint8_t>{bytes, size});
    FUZZ_CHECK(info.check.size == size, "size as loaded");
    for (const formats::TuneCheck& t : info.check.tunes) info.tunes.push_back({.check = &t, .ticks = {}, .ended = false, .play_errors = {}});
    const std::string json = report::info_json(info).dump(2);
    const std::string table = report::info_table(info);
    FUZZ_CHECK(!json.empty() && !table.empty(), "both reports say something");
    return 0;
}
