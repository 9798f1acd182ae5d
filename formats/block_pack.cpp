#include <algorithm>
#include <array>

#include "formats/block.h"
#include "formats/pair_shape.h"

namespace formats {

const char* tune_packing_name(TunePacking p) {
    switch (p) {
        case TunePacking::C: return "C";
        case TunePacking::c: return "c";
        default: return "none";
    }
}

std::optional<std::vector<uint8_t>> pack_tune(std::span<const uint8_t> image, TunePacking packing) {
    if (packing == TunePacking::plain) return std::vector<uint8_t>(image.begin(), image.end());
    // The logical stream: a filler byte first for 'c', and a zero after an odd last byte; the
    // player never reads either.
    std::vector<uint8_t> stream;
    if (packing == TunePacking::c) stream.push_back(0);
    stream.insert(stream.end(), image.begin(), image.end());
    if (stream.size() % 2) stream.push_back(0);

    std::vector<uint16_t> pairs;
    for (size_t i = 0; i < stream.size(); i += 2) pairs.push_back(static_cast<uint16_t>(stream[i] << 8 | stream[i + 1]));
    std::vector<uint16_t> dict = pairs;
    std::sort(dict.begin(), dict.end());
    dict.erase(std::unique(dict.begin(), dict.end()), dict.end());
    if (dict.size() > 256) return std::nullopt;

    std::vector<uint8_t> out(513, 0);
    out[0] = packing == TunePacking::C ? 0x43 : 0x63;
    std::array<uint8_t, 65536> code{};
    for (size_t j = 0; j < dict.size(); ++j) {
        out[1 + 2 * j] = static_cast<uint8_t>(dict[j] >> 8);
        out[2 + 2 * j] = static_cast<uint8_t>(dict[j]);
        code[dict[j]] = static_cast<uint8_t>(j);
    }
    for (uint16_t p : pairs) out.push_back(code[p]);
    return out;
}

std::optional<PackedTune> pack_or_shape(std::span<const uint8_t> image, TunePacking packing, size_t max_image) {
    if (auto data = pack_tune(image, packing))
        return PackedTune{packing, std::move(*data), std::vector<uint8_t>(image.begin(), image.end())};
    auto shaped = shape_for_pairs(image, packing, max_image);
    if (!shaped) return std::nullopt;
    auto data = pack_tune(*shaped, packing);
    if (!data) return std::nullopt;
    return PackedTune{packing, std::move(*data), std::move(*shaped)};
}

PackedTune choose_packing(std::span<const uint8_t> image, std::span<const TunePacking> allowed) {
    std::optional<PackedTune> best;
    for (TunePacking p : allowed) {
        auto packed = pack_or_shape(image, p, std::max(image.size(), largest_image(p)));
        if (packed && (!best || packed->data.size() < best->data.size())) best = std::move(packed);
    }
    if (!best) throw BlockError("its byte pairs do not fit the 256-entry dictionary");
    return std::move(*best);
}

std::vector<uint8_t> write_block(const std::vector<std::vector<uint8_t>>& tunes) {
    if (tunes.empty()) throw BlockError("a block needs at least one tune");
    if (tunes.size() > 255) throw BlockError("a block holds at most 255 tunes");
    std::vector<uint8_t> out{static_cast<uint8_t>(tunes.size()), 0};
    out.resize(2 + 2 * tunes.size());
    for (size_t i = 0; i < tunes.size(); ++i) {
        size_t at = out.size();
        if (at > 0xFFFF) throw BlockError("the tunes need more than the 65,535 bytes a block can hold");
        out[2 + 2 * i] = static_cast<uint8_t>(at);
        out[3 + 2 * i] = static_cast<uint8_t>(at >> 8);
        out.insert(out.end(), tunes[i].begin(), tunes[i].end());
    }
    if (out.size() > 0xFFFF)
        throw BlockError("the tunes need " + std::to_string(out.size()) + " bytes, more than the 65,535 a block can hold");
    return out;
}

}  // namespace formats
