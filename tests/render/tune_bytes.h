// Builds small tune blocks in tests: MIDI images from raw track bytes, pair packing, blocks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace render_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_be(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes track_chunk(const Bytes& events) {
    Bytes b = {'M', 'T', 'r', 'k'};
    put_be(b, static_cast<std::uint32_t>(events.size()), 4);
    b.insert(b.end(), events.begin(), events.end());
    return b;
}

// A MIDI image; track_count, when given, overrides the header's count.
inline Bytes midi(std::initializer_list<Bytes> tracks, std::uint16_t division = 96, int track_count = -1) {
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    put_be(b, track_count < 0 ? static_cast<std::uint32_t>(tracks.size()) : static_cast<std::uint32_t>(track_count), 2);
    put_be(b, division, 2);
    for (const Bytes& t : tracks) {
        const Bytes c = track_chunk(t);
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

// Pair-packed with a dictionary of the pairs the image needs; mark 'C' or 'c' ('c' puts a filler
// byte first).
inline Bytes pack(const Bytes& image, std::uint8_t mark) {
    Bytes logical = image;
    if (mark == 0x63) logical.insert(logical.begin(), 0);
    if (logical.size() % 2) logical.push_back(0);
    Bytes dict(512, 0);
    Bytes codes;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> entries;
    for (std::size_t i = 0; i < logical.size(); i += 2) {
        const std::pair<std::uint8_t, std::uint8_t> p{logical[i], logical[i + 1]};
        std::size_t j = 0;
        while (j < entries.size() && entries[j] != p) ++j;
        if (j == entries.size()) entries.push_back(p);
        codes.push_back(static_cast<std::uint8_t>(j));
    }
    for (std::size_t j = 0; j < entries.size(); ++j) {
        dict[2 * j] = entries[j].first;
        dict[2 * j + 1] = entries[j].second;
    }
    Bytes b = {mark};
    b.insert(b.end(), dict.begin(), dict.end());
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

inline Bytes block(std::initializer_list<Bytes> tunes) {
    Bytes b = {static_cast<std::uint8_t>(tunes.size()), 0};
    std::size_t at = 2 + 2 * tunes.size();
    for (const Bytes& t : tunes) {
        b.push_back(static_cast<std::uint8_t>(at));
        b.push_back(static_cast<std::uint8_t>(at >> 8));
        at += t.size();
    }
    for (const Bytes& t : tunes) b.insert(b.end(), t.begin(), t.end());
    return b;
}

// One note of a quarter at division 96 after a meta event at time 0, then the end:
// the note sounds from MIDI tick 48 to 144.
inline Bytes one_note_track() {
    return {0x00, 0xFF, 0x01, 0x00,        // text meta, empty: the first dispatch
            0x30, 0x90, 0x3C, 0x64,        // 48 ticks later, note on C4
            0x60, 0x80, 0x3C, 0x00,        // 96 ticks later, note off
            0x00, 0xFF, 0x2F, 0x00};
}

}  // namespace render_test
