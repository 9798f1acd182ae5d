// IMF log of one OPL2: four-byte entries (register, value, then the wait after the write in
// ticks of the player's timer, 560 or 700 a second). Waits come from the difference of absolute
// tick counts, so they never drift from the writes' real times.
//
// Type 0 is the entries alone, played to the end of the file; type 1 begins with the bytes of
// entries as a 16-bit word and may carry names after them (0x1A, then the title, the composer,
// the remarks and the program, each ending in a zero). Both begin with one empty entry (register
// 0, value 0) whose wait leads to the first write, as files of both types usually do.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/log_tags.h"
#include "formats/vgm_writer.h"  // ChipLogError
#include "pc/clock.h"

namespace formats {

// Type 1 was asked for, and the entries pass what its length word holds. Nothing is written.
class ImfTooLong : public ChipLogError {
public:
    using ChipLogError::ChipLogError;
};

enum class ImfType {
    automatic,  // type 1 when its length word holds the data, else type 0
    type0,
    type1,
};

class ImfWriter {
public:
    static constexpr std::size_t kMaxType1Data = 0xFFFF;  // the length word's limit, in bytes

    ImfWriter(const std::filesystem::path& path, unsigned rate, ImfType type);

    // Writes to addresses the chip does not have are left out.
    void write(std::uint8_t reg, std::uint8_t value, pc::PitTime t);
    // Ends the log at time end (its length) and writes the file; the type written (0 or 1).
    // Throws ImfTooLong when type 1 was asked for and the data passes its length word.
    int finish(pc::PitTime end, const LogTags& tags);

    // Bytes of entries so far.
    std::uint64_t bytes() const { return data_.size(); }

    std::uint64_t ticks_at(pc::PitTime t) const { return t * rate_ / pc::kPitHz; }

private:
    void wait_until(pc::PitTime t);
    void entry(std::uint8_t reg, std::uint8_t value);

    std::string name_;
    unsigned rate_;
    ImfType type_;
    std::vector<std::uint8_t> data_;  // the entries; the last one's wait grows until the next write
    std::uint64_t ticks_ = 0;         // ticks already covered by waits
};

}  // namespace formats
