// DRO 2.0 capture of one OPL2: register writes and millisecond delays. Delays come from the
// difference of absolute millisecond counts, so they never drift from the writes' real times.
//
// The names (log_tags.h) follow the pairs as a tag that readers who know it show and others pass by.
//
// The register codemap sits in the header before the data, yet is only known once every write
// has been seen: the pairs go to a temporary file first and are copied in behind the header.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/log_tags.h"
#include "formats/vgm_writer.h"  // ChipLogError
#include "pc/clock.h"

namespace formats {

class DroWriter {
public:
    // Codes 0..125 name registers through the codemap; these two mark delays.
    static constexpr std::uint8_t kShortDelayCode = 0x7E;  // value + 1 milliseconds
    static constexpr std::uint8_t kLongDelayCode = 0x7F;   // (value + 1) * 256 milliseconds
    static constexpr std::size_t kMaxRegisters = 126;

    explicit DroWriter(const std::filesystem::path& path);
    ~DroWriter();
    DroWriter(const DroWriter&) = delete;
    DroWriter& operator=(const DroWriter&) = delete;

    // Writes to addresses the chip does not have are left out.
    void write(std::uint8_t reg, std::uint8_t value, pc::PitTime t);
    // Ends the capture at time end (its length) and writes the file, the names after the data.
    void finish(pc::PitTime end, const LogTags& tags = {});

    // Bytes of register and delay pairs so far (the header comes on top).
    std::uint64_t bytes() const { return pairs_ * 2; }

    static std::uint64_t ms_at(pc::PitTime t) { return t * 1000 / pc::kPitHz; }

private:
    void delay_until(pc::PitTime t);
    void pair(std::uint8_t code, std::uint8_t value);

    std::FILE* data_ = nullptr;  // the pairs, until finish
    std::string name_;
    std::array<std::int16_t, 256> code_of_{};  // register -> code, -1 when not yet seen
    std::array<std::uint8_t, kMaxRegisters> codemap_{};
    std::size_t codemap_size_ = 0;
    std::uint64_t ms_ = 0;
    std::uint64_t pairs_ = 0;
};

}  // namespace formats
