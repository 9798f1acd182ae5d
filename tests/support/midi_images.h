// Builds small tune blocks in tests: MIDI images from raw track bytes, pair packing, blocks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/tune_bytes.h"

namespace test_support {

// A MIDI image; track_count, when given, overrides the header's count.
inline Bytes midi(std::initializer_list<Bytes> tracks, std::uint16_t division = 96, int track_count = -1) {
    return test_support::smf(std::vector<Bytes>(tracks), division, 6, track_count);
}

// One note of a quarter at division 96 after a meta event at time 0, then the end:
// the note sounds from MIDI tick 48 to 144.
inline Bytes one_note_track() {
    return {0x00, 0xFF, 0x01, 0x00,        // text meta, empty: the first dispatch
            0x30, 0x90, 0x3C, 0x64,        // 48 ticks later, note on C4
            0x60, 0x80, 0x3C, 0x00,        // 96 ticks later, note off
            0x00, 0xFF, 0x2F, 0x00};
}

}  // namespace test_support
