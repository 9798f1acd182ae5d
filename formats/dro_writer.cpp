#include "formats/dro_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/replacing_file.h"

namespace formats {
namespace {

// The registers an OPL2 has. A write elsewhere changes nothing on the chip, and a DRO codemap
// has no room for every address (the cold start clears them all).
bool opl2_register(std::uint8_t reg) {
    if (reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04 || reg == 0x08 || reg == 0xBD) return true;
    if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) || (reg >= 0xC0 && reg <= 0xC8)) return true;
    for (unsigned group : {0x20u, 0x40u, 0x60u, 0x80u, 0xE0u}) {
        const unsigned o = reg - group;
        if (reg >= group && o <= 0x15 && (o & 7) < 6) return true;
    }
    return false;
}

}  // namespace

DroWriter::DroWriter(const std::filesystem::path& path) : name_(path.string()) {
    code_of_.fill(-1);
    data_ = std::tmpfile();
    if (!data_) throw ChipLogError(name_ + ": cannot make a temporary file: " + std::strerror(errno));
}

DroWriter::~DroWriter() {
    if (data_) std::fclose(data_);
}

void DroWriter::write(std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
    if (!opl2_register(reg)) return;
    delay_until(t);
    if (code_of_[reg] < 0) {
        if (codemap_size_ == kMaxRegisters)
            throw ChipLogError(name_ + ": more distinct registers than a DRO codemap holds");
        code_of_[reg] = static_cast<std::int16_t>(codemap_size_);
        codemap_[codemap_size_++] = reg;
    }
    pair(static_cast<std::uint8_t>(code_of_[reg]), value);
}

void DroWriter::delay_until(pc::PitTime t) {
    const std::uint64_t target = ms_at(t);
    while (ms_ < target) {
        const std::uint64_t gap = target - ms_;
        if (gap <= 256) {
            pair(kShortDelayCode, static_cast<std::uint8_t>(gap - 1));
            ms_ += gap;
        } else {
            const std::uint64_t blocks = gap / 256 < 256 ? gap / 256 : 256;
            pair(kLongDelayCode, static_cast<std::uint8_t>(blocks - 1));
            ms_ += blocks * 256;
        }
    }
}

void DroWriter::pair(std::uint8_t code, std::uint8_t value) {
    const std::uint8_t b[2] = {code, value};
    if (std::fwrite(b, 1, 2, data_) != 2) throw ChipLogError(name_ + ": write failed: " + std::strerror(errno));
    ++pairs_;
}

void DroWriter::finish(pc::PitTime end) {
    delay_until(end);
    auto le32 = [](std::vector<std::uint8_t>& v, std::uint64_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    };
    std::vector<std::uint8_t> header = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
    le32(header, pairs_);
    le32(header, ms_);
    header.push_back(0);  // hardware: OPL2
    header.push_back(0);  // format: interleaved pairs
    header.push_back(0);  // compression: none
    header.push_back(kShortDelayCode);
    header.push_back(kLongDelayCode);
    header.push_back(static_cast<std::uint8_t>(codemap_size_));
    header.insert(header.end(), codemap_.begin(), codemap_.begin() + static_cast<long>(codemap_size_));

    try {
        formats::ReplacingFile out(name_);
        out.write(header.data(), header.size());
        std::rewind(data_);
        std::vector<char> chunk(1 << 16);
        for (;;) {
            const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), data_);
            if (std::ferror(data_)) throw ChipLogError(name_ + ": cannot read back the temporary file: " + std::strerror(errno));
            if (n == 0) break;
            out.write(chunk.data(), n);
        }
        out.commit();
    } catch (const formats::OutputFileError& e) {
        throw ChipLogError(e.what());
    }
    std::fclose(data_);
    data_ = nullptr;
}

}  // namespace formats
