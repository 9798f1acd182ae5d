#include "formats/vgm_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace formats {
namespace {

// VGM header fields (byte offsets); pointers are stored relative to their own field.
constexpr long kEofOffset = 0x04;
constexpr long kVersion = 0x08;
constexpr long kGd3Offset = 0x14;
constexpr long kTotalSamples = 0x18;
constexpr long kLoopOffset = 0x1C;
constexpr long kLoopSamples = 0x20;
constexpr long kDataOffset = 0x34;
constexpr long kYm3812ClockField = 0x50;

constexpr std::uint8_t kCmdYm3812 = 0x5A;
constexpr std::uint8_t kCmdWait = 0x61;
constexpr std::uint8_t kCmdWait735 = 0x62;
constexpr std::uint8_t kCmdWait882 = 0x63;
constexpr std::uint8_t kCmdEnd = 0x66;

void append_utf16(std::vector<std::uint8_t>& out, const std::string& s) {
    // Decode UTF-8 (file names may carry it) and store UTF-16LE with a terminating zero.
    auto put16 = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    // A byte that does not begin a well-formed sequence (a file name in another encoding, say)
    // becomes one U+FFFD, and decoding goes on with the next byte.
    auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            const std::uint32_t v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                len = 3;
            }
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const std::uint32_t v = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                                    (s[i + 3] & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                cp = v;
                len = 4;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put16(0xD800 + (cp >> 10));
            put16(0xDC00 + (cp & 0x3FF));
        } else {
            put16(cp);
        }
    }
    put16(0);
}

}  // namespace

VgmWriter::VgmWriter(const std::filesystem::path& path) : name_(path.string()) {
    try {
        out_ = std::make_unique<formats::ReplacingFile>(path);
    } catch (const formats::OutputFileError& e) {
        throw ChipLogError(e.what());
    }
    file_ = out_->stream();
    const std::array<std::uint8_t, kHeaderSize> header{};
    put(header.data(), header.size());
    put_u32_at(0, 0x206D6756);  // "Vgm "
    put_u32_at(kVersion, 0x151);
    put_u32_at(kDataOffset, static_cast<std::uint32_t>(kHeaderSize - kDataOffset));
    put_u32_at(kYm3812ClockField, kYm3812Clock);
    seek(kHeaderSize);
}

VgmWriter::~VgmWriter() = default;

void VgmWriter::write(std::uint8_t reg, std::uint8_t value, pc::PitTime t) {
    wait_until(t);
    const std::array<std::uint8_t, 3> cmd{kCmdYm3812, reg, value};
    put(cmd.data(), cmd.size());
}

void VgmWriter::mark_loop(pc::PitTime t) {
    wait_until(t);
    loop_samples_at_ = samples_;
    loop_offset_ = tell();
}

void VgmWriter::wait_until(pc::PitTime t) {
    const std::uint64_t target = samples_at(t);
    while (samples_ < target) {
        const std::uint64_t gap = target - samples_;
        std::uint64_t step;
        if (gap <= 16) {
            step = gap;
            put_u8(static_cast<std::uint8_t>(0x70 + step - 1));
        } else if (gap == 735 || gap == 882) {
            step = gap;
            put_u8(gap == 735 ? kCmdWait735 : kCmdWait882);
        } else {
            step = gap < 0xFFFF ? gap : 0xFFFF;
            const std::array<std::uint8_t, 3> cmd{kCmdWait, static_cast<std::uint8_t>(step & 0xFF),
                                                  static_cast<std::uint8_t>(step >> 8)};
            put(cmd.data(), cmd.size());
        }
        samples_ += step;
    }
}

void VgmWriter::finish(pc::PitTime end, const VgmTags& tags) {
    wait_until(end);
    put_u8(kCmdEnd);
    const long gd3_at = tell();

    // English and Japanese fields in pairs; the Japanese ones stay empty.
    const std::string none;
    std::vector<std::uint8_t> text;
    for (const std::string* s : {&tags.track, &none, &tags.game, &none, &tags.system, &none, &tags.author,
                                 &none, &tags.date, &tags.converter, &tags.notes})
        append_utf16(text, *s);
    std::vector<std::uint8_t> gd3 = {'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00};
    const auto len = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) gd3.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    gd3.insert(gd3.end(), text.begin(), text.end());
    put(gd3.data(), gd3.size());
    const long eof = tell();

    put_u32_at(kEofOffset, static_cast<std::uint32_t>(eof - kEofOffset));
    put_u32_at(kGd3Offset, static_cast<std::uint32_t>(gd3_at - kGd3Offset));
    put_u32_at(kTotalSamples, static_cast<std::uint32_t>(samples_));
    if (loop_samples_at_) {
        put_u32_at(kLoopOffset, static_cast<std::uint32_t>(loop_offset_ - kLoopOffset));
        put_u32_at(kLoopSamples, static_cast<std::uint32_t>(samples_ - *loop_samples_at_));
    }
    file_ = nullptr;
    try {
        out_->commit();
    } catch (const formats::OutputFileError& e) {
        throw ChipLogError(e.what());
    }
}

void VgmWriter::put(const void* data, std::size_t size) {
    if (!file_) throw ChipLogError(name_ + ": write after the log was finished");
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size)
        throw ChipLogError(name_ + ": write failed: " + std::strerror(errno ? errno : EIO));
    bytes_ += size;
}

void VgmWriter::put_u32_at(long offset, std::uint32_t v) {
    const long here = tell();
    seek(offset);
    const std::array<std::uint8_t, 4> b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    put(b.data(), b.size());
    bytes_ -= b.size();  // written over, not added
    seek(here);
}

void VgmWriter::seek(long offset) {
    // A seek writes out what is buffered: its failure is a write's.
    errno = 0;
    if (std::fseek(file_, offset, SEEK_SET) != 0)
        throw ChipLogError(name_ + ": write failed: " + std::strerror(errno ? errno : EIO));
}

long VgmWriter::tell() { return std::ftell(file_); }

}  // namespace formats
