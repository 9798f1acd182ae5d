// VGM 1.51 log of a YM3812: register writes with their times, streamed to the file as they come.
// Waits are in 44,100 Hz samples. Each write's time is converted to an absolute sample count and
// the wait is the difference from the previous one, so rounding never accumulates.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "pc/clock.h"
#include "formats/replacing_file.h"

namespace formats {

class ChipLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The GD3 tag's English fields (the Japanese ones are left empty).
struct VgmTags {
    std::string track;
    std::string game;
    std::string system = "IBM PC with YM3812 (OPL2)";
    std::string author;
    std::string date;
    std::string converter = "tuneblk";
    std::string notes;
};

class VgmWriter {
public:
    static constexpr std::uint32_t kSampleRate = 44'100;
    static constexpr std::uint32_t kYm3812Clock = 3'579'545;
    static constexpr std::uint32_t kHeaderSize = 0x80;

    explicit VgmWriter(const std::filesystem::path& path);
    ~VgmWriter();
    VgmWriter(const VgmWriter&) = delete;
    VgmWriter& operator=(const VgmWriter&) = delete;

    // Times never go backwards; t is PIT periods from the start of the log.
    void write(std::uint8_t reg, std::uint8_t value, pc::PitTime t);
    // Players jump back here at the end of the file.
    void mark_loop(pc::PitTime t);
    // Ends the log at time t (the total length), writes the tag and fills in the header. Only
    // then does the file replace the one of its name.
    void finish(pc::PitTime end, const VgmTags& tags);

    // Bytes written so far (the header included).
    std::uint64_t bytes() const { return bytes_; }

    static std::uint64_t samples_at(pc::PitTime t) { return t * kSampleRate / pc::kPitHz; }

private:
    void wait_until(pc::PitTime t);
    void put(const void* data, std::size_t size);
    void put_u8(std::uint8_t v) { put(&v, 1); }
    void put_u32_at(long offset, std::uint32_t v);
    void seek(long offset);
    long tell();

    std::unique_ptr<formats::ReplacingFile> out_;  // replaces the old file at finish(), else abandoned
    std::FILE* file_ = nullptr;
    std::string name_;
    std::uint64_t samples_ = 0;  // samples already covered by waits
    std::uint64_t bytes_ = 0;
    std::optional<std::uint64_t> loop_samples_at_;
    long loop_offset_ = 0;
};

}  // namespace formats
