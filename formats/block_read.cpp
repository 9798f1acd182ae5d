#include "formats/block.h"

#include "formats/tune_stream.h"

namespace formats {
namespace {

// The image's bytes as the player fetches them; a read outside the block ends the reading.
class ImageReader {
public:
    ImageReader(std::span<const uint8_t> block, size_t offset, int tune) : tune_(tune) {
        if (offset >= block.size()) past_end();
        packing_ = tune_packing_at(block, offset);
        stream_.emplace(block, offset, packing_, TuneStream::Addressing::linear);
    }
    TunePacking packing() const { return packing_; }
    size_t image_start() const { return packing_ == TunePacking::c ? 1 : 0; }

    uint8_t at(size_t k) const {
        const auto b = stream_->byte(k);
        if (!b) past_end();
        return *b;
    }
    bool has(size_t k) const { return stream_->byte(k).has_value(); }
    uint32_t be32(size_t k) const {
        return uint32_t{at(k)} << 24 | uint32_t{at(k + 1)} << 16 | uint32_t{at(k + 2)} << 8 | at(k + 3);
    }

private:
    [[noreturn]] void past_end() const {
        throw BlockError("tune " + std::to_string(tune_) + " runs past the end of the block");
    }
    int tune_;
    TunePacking packing_ = TunePacking::plain;
    std::optional<TuneStream> stream_;
};

}  // namespace

int block_tune_count(std::span<const uint8_t> block) {
    if (block.size() < 2) throw BlockError("is too short to be a tune block");
    return block[0];
}

std::vector<uint8_t> block_tune_image(std::span<const uint8_t> block, int tune, TunePacking* packing, bool* cut_short) {
    int count = block_tune_count(block);
    if (tune < 0 || tune >= count) throw BlockError("has no tune " + std::to_string(tune));
    size_t entry = 2 + 2 * static_cast<size_t>(tune);
    if (entry + 1 >= block.size()) throw BlockError("has an offset table that runs past its end");
    size_t offset = block[entry] | (block[entry + 1] << 8);
    ImageReader s(block, offset, tune);
    if (packing) *packing = s.packing();
    // The chunk walk of the player: the header's length, its track count (at least one track),
    // then each chunk's length; positions are 16 bits wide.
    const size_t start = s.image_start();
    size_t pos = start + 8 + (s.be32(start + 4) & 0xFFFF);
    int16_t tracks = static_cast<int16_t>(s.at(start + 10) << 8 | s.at(start + 11));
    bool short_chunk = false;
    for (int k = 0; !short_chunk && (k == 0 || k < tracks); ++k) {
        if (cut_short && !s.has(pos + 7)) {
            short_chunk = true;
            break;
        }
        pos += 8 + (s.be32(pos + 4) & 0xFFFF);
        if (pos > 0xFFFF) throw BlockError("tune " + std::to_string(tune) + " is longer than 65,535 bytes");
    }
    std::vector<uint8_t> image;
    image.reserve(pos - start);
    for (size_t k = start; k < pos; ++k) {
        if (cut_short && !s.has(k)) {
            short_chunk = true;
            break;
        }
        image.push_back(s.at(k));
    }
    if (cut_short) *cut_short = short_chunk;
    return image;
}

}  // namespace formats
