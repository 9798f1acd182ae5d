// Small tune blocks for tests of every part: MIDI images built from event bytes, blocks from
// tunes, and the pair-dictionary packing.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes vlq(std::uint32_t value) {
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    for (value >>= 7; value != 0; value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void put_be(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A track's event stream: delta time and event bytes per entry; end of track is added.
inline Bytes track(std::initializer_list<std::pair<std::uint32_t, Bytes>> events, bool end = true) {
    Bytes out;
    for (const auto& [delta, bytes] : events) out = cat({out, vlq(delta), bytes});
    if (end) out = cat({out, vlq(0), Bytes{0xFF, 0x2F, 0x00}});
    return out;
}

// One track chunk around a track's event bytes.
inline Bytes track_chunk(const Bytes& events) {
    Bytes out{'M', 'T', 'r', 'k'};
    put_be(out, static_cast<std::uint32_t>(events.size()), 4);
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

// A MIDI image; track_count, when given, overrides the header's count.
inline Bytes smf(const std::vector<Bytes>& tracks, std::uint16_t division = 96, std::uint32_t header_length = 6,
                 std::int32_t track_count = -1, std::uint16_t format = 1) {
    Bytes out{'M', 'T', 'h', 'd'};
    put_be(out, header_length, 4);
    put_be(out, format, 2);
    put_be(out, track_count < 0 ? static_cast<std::uint32_t>(tracks.size()) : static_cast<std::uint32_t>(track_count), 2);
    put_be(out, division, 2);
    out.resize(8 + (header_length & 0xFFFF), 0);
    for (const Bytes& t : tracks) out = cat({out, track_chunk(t)});
    return out;
}

// Packs a logical stream with the pair dictionary under the given mark (0x43 or 0x63; for 0x63
// a filler byte is put in front of the image).
inline Bytes pack(const Bytes& image, std::uint8_t mark) {
    Bytes logical = image;
    if (mark == 0x63) logical.insert(logical.begin(), 0x00);
    if (logical.size() % 2) logical.push_back(0x00);
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint8_t> codes;
    Bytes dictionary(512, 0), code_bytes;
    for (std::size_t i = 0; i < logical.size(); i += 2) {
        const auto pair = std::make_pair(logical[i], logical[i + 1]);
        auto it = codes.find(pair);
        if (it == codes.end()) {
            if (codes.size() == 256) throw std::length_error("more than 256 distinct pairs");
            // Codes handed out from 255 down, so that a code never equals its position by chance.
            const auto code = static_cast<std::uint8_t>(255 - codes.size());
            it = codes.emplace(pair, code).first;
            dictionary[2 * code] = pair.first;
            dictionary[2 * code + 1] = pair.second;
        }
        code_bytes.push_back(it->second);
    }
    return cat({Bytes{mark}, dictionary, code_bytes});
}

inline Bytes block(const std::vector<Bytes>& tunes, std::uint8_t reserved = 0) {
    Bytes out{static_cast<std::uint8_t>(tunes.size()), reserved};
    std::uint32_t offset = 2 + 2 * static_cast<std::uint32_t>(tunes.size());
    for (const Bytes& t : tunes) {
        out.push_back(static_cast<std::uint8_t>(offset & 0xFF));
        out.push_back(static_cast<std::uint8_t>(offset >> 8));
        offset += static_cast<std::uint32_t>(t.size());
    }
    for (const Bytes& t : tunes) out.insert(out.end(), t.begin(), t.end());
    return out;
}

}  // namespace test_support
