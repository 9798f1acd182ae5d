#include "formats/dro_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/opl2_register.h"
#include "formats/replacing_file.h"

namespace formats {
namespace {

// The names go after the pairs, where the header's pair count ends what players read as music:
// FF FF 1A, the title, then 1B and the author, 1C and the description, each ending in a zero.
// Readers that know the tag take the title and author to 40 bytes and the description to 1023,
// their zero included.
std::vector<std::uint8_t> tag_bytes(const LogTags& tags) {
    std::vector<std::uint8_t> out;
    if (tags.title.empty() && tags.author.empty() && tags.remarks.empty()) return out;
    auto text = [&out](const std::string& s, std::size_t most) {
        const std::string t = utf8_prefix(s, most - 1);
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    };
    out = {0xFF, 0xFF, 0x1A};
    text(tags.title, 40);
    if (!tags.author.empty()) {
        out.push_back(0x1B);
        text(tags.author, 40);
    }
    if (!tags.remarks.empty()) {
        out.push_back(0x1C);
        text(tags.remarks, 1023);
    }
    return out;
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

void DroWriter::finish(pc::PitTime end, const LogTags& tags) {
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
        const std::vector<std::uint8_t> tag = tag_bytes(tags);
        out.write(tag.data(), tag.size());
        out.commit();
    } catch (const formats::OutputFileError& e) {
        throw ChipLogError(e.what());
    }
    std::fclose(data_);
    data_ = nullptr;
}

}  // namespace formats
