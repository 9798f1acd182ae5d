// A tune's logical bytes as the music driver fetches them: straight from the block for a plain
// tune, through the dictionary of 256 byte pairs for a packed one. Every read is bounded by the
// loaded bytes and gives nothing when it falls outside them. The block's check and the reader of
// tune images both read tunes through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/block.h"

namespace formats {

// The packing that the tune's first byte announces ('C' or 'c'; anything else is plain).
inline TunePacking tune_packing_at(std::span<const std::uint8_t> block, std::size_t offset) {
    const std::uint8_t mark = block[offset];
    return mark == 0x43 ? TunePacking::C : mark == 0x63 ? TunePacking::c : TunePacking::plain;
}

class TuneStream {
public:
    // segment: positions and addresses wrap at 16 bits, as the driver's do within its segment.
    // linear: they do not, so a tune that runs past the end of the segment runs past the block.
    enum class Addressing { segment, linear };

    TuneStream(std::span<const std::uint8_t> block, std::size_t offset, TunePacking packing,
               Addressing addressing = Addressing::segment)
        : block_(block), offset_(offset), packed_(packing != TunePacking::plain),
          wrap_(addressing == Addressing::segment) {}

    std::optional<std::uint8_t> byte(std::size_t k) const {
        const std::size_t pos = wrap_ ? static_cast<std::uint16_t>(k) : k;
        if (!packed_) return at(offset_ + pos);
        const auto code = at(offset_ + 513u + (pos >> 1));
        if (!code) return std::nullopt;
        return at(offset_ + 1u + 2u * *code + (pos & 1u));
    }
    // n bytes from k, the first the most significant.
    std::optional<std::uint32_t> be(std::size_t k, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const auto b = byte(k + static_cast<std::size_t>(i));
            if (!b) return std::nullopt;
            v = (v << 8) | *b;
        }
        return v;
    }
    // Variable-length quantity at k; k moves past it.
    std::optional<std::uint32_t> vlq(std::uint32_t& k) const {
        std::uint32_t v = 0;
        for (;;) {
            const auto b = byte(k++);
            if (!b) return std::nullopt;
            v = (v << 7) | (*b & 0x7Fu);
            if (!(*b & 0x80)) return v;
        }
    }

private:
    std::optional<std::uint8_t> at(std::size_t addr) const {
        if (wrap_) addr &= 0xFFFF;
        if (addr >= block_.size()) return std::nullopt;
        return block_[addr];
    }

    std::span<const std::uint8_t> block_;
    std::size_t offset_;
    bool packed_;
    bool wrap_;
};

}  // namespace formats
