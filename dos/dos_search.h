// Directory searches (find first / find next) as DOS does them: the pattern in its 11-character
// name-and-extension form with '?' wildcards, the attribute mask, and the 43-byte search record
// in the disk transfer area (21 bytes of search state, then attribute, time, date, size and the
// name found). Also the packed DOS forms of a file's date and time.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pc/real_memory.h"

namespace dos {

struct DosDateTime {
    std::uint16_t time = 0;  // hours * 2048 + minutes * 32 + seconds / 2
    std::uint16_t date = 0;  // (year - 1980) * 512 + month * 32 + day
};
// Local time, clamped to what DOS can hold (1980-01-01 to 2107-12-31).
DosDateTime pack_dos_date_time(std::time_t when);
std::time_t unpack_dos_date_time(DosDateTime packed);

// "NAME.EXT" -> "NAME    EXT" in upper case, '*' filling its part with '?'. Names that do not
// fit the 8.3 form give nothing (such host files are not seen by searches).
std::optional<std::array<char, 11>> pattern_to_fcb(std::string_view pattern);
std::optional<std::array<char, 11>> host_name_to_fcb(std::string_view host_name);
bool fcb_matches(const std::array<char, 11>& pattern, const std::array<char, 11>& name);

// Offsets in the disk transfer area.
namespace dta {
inline constexpr std::uint16_t kAttribute = 21;
inline constexpr std::uint16_t kTime = 22;
inline constexpr std::uint16_t kDate = 24;
inline constexpr std::uint16_t kSize = 26;
inline constexpr std::uint16_t kName = 30;  // 13 bytes: NAME.EXT and a NUL
inline constexpr std::uint16_t kRecordSize = 43;
}  // namespace dta

// The search state kept in the first 21 bytes of the disk transfer area.
struct SearchRecord {
    std::array<char, 11> pattern{};
    std::uint8_t attributes = 0;
    std::uint16_t next_index = 0;  // entries of the sorted directory already passed
    std::uint16_t slot = 0;        // which of the host's open searches
    std::uint32_t serial = 0;      // tells a live search from a stale record
    bool valid = false;            // the pattern fits the 8.3 form
};

SearchRecord start_search(std::string_view pattern, std::uint8_t attributes);
SearchRecord read_search_record(const pc::RealMemory& memory, pc::FarPtr dta);
// Finds the next match in `dir` from record.next_index on; on a match writes the moved-on record
// and the entry into the DTA and returns true.
bool continue_search(const std::filesystem::path& dir, SearchRecord& record, pc::RealMemory& memory, pc::FarPtr dta);

}  // namespace dos
