// Small tune blocks for the tester's tests: a count byte, a reserved byte, the little-endian
// offset table, then plain Standard MIDI File images of one track each.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/tune_bytes.h"

namespace test_support {

// Division of the test tunes: at the start tempo (416,667 us a quarter) one MIDI tick is about
// 8.7 ms, so a driver tick (20 ms) is about 2.3 MIDI ticks.
inline constexpr std::uint16_t kDivision = 48;

// One note on channel `channel` held for `midi_ticks`, then the end of the track.
inline Bytes one_note_tune(std::uint32_t midi_ticks, std::uint8_t channel = 0, std::uint8_t note = 60) {
    const Bytes track = test_support::track({{0, {static_cast<std::uint8_t>(0x90 | channel), note, 100}},
                                           {midi_ticks, {static_cast<std::uint8_t>(0x80 | channel), note, 0}}});
    return test_support::smf({track}, kDivision, 6, -1, /*format=*/0);
}

inline Bytes tune_block(const std::vector<Bytes>& tunes) { return test_support::block(tunes); }

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
