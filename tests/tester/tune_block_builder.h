// Small tune blocks for the tester's tests: a count byte, a reserved byte, the little-endian
// offset table, then plain Standard MIDI File images of one track each.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tester_test {

using Bytes = std::vector<std::uint8_t>;

// Division of the test tunes: at the start tempo (416,667 us a quarter) one MIDI tick is about
// 8.7 ms, so a driver tick (20 ms) is about 2.3 MIDI ticks.
inline constexpr std::uint16_t kDivision = 48;

inline void put_vlq(Bytes& out, std::uint32_t v) {
    Bytes rev{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) rev.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    out.insert(out.end(), rev.rbegin(), rev.rend());
}

inline void put_be(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One note on channel `channel` held for `midi_ticks`, then the end of the track.
inline Bytes one_note_tune(std::uint32_t midi_ticks, std::uint8_t channel = 0, std::uint8_t note = 60) {
    Bytes track;
    put_vlq(track, 0);
    track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | channel), note, 100});
    put_vlq(track, midi_ticks);
    track.insert(track.end(), {static_cast<std::uint8_t>(0x80 | channel), note, 0});
    put_vlq(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    Bytes smf{'M', 'T', 'h', 'd'};
    put_be(smf, 6, 4);
    put_be(smf, 0, 2);  // format 0
    put_be(smf, 1, 2);  // one track
    put_be(smf, kDivision, 2);
    smf.insert(smf.end(), {'M', 'T', 'r', 'k'});
    put_be(smf, static_cast<std::uint32_t>(track.size()), 4);
    smf.insert(smf.end(), track.begin(), track.end());
    return smf;
}

inline Bytes tune_block(const std::vector<Bytes>& tunes) {
    Bytes block{static_cast<std::uint8_t>(tunes.size()), 0};
    std::size_t offset = 2 + 2 * tunes.size();
    for (const auto& t : tunes) {
        block.push_back(static_cast<std::uint8_t>(offset & 0xFF));
        block.push_back(static_cast<std::uint8_t>(offset >> 8));
        offset += t.size();
    }
    for (const auto& t : tunes) block.insert(block.end(), t.begin(), t.end());
    return block;
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tester_test
