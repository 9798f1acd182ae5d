// Standard MIDI Files in memory: one event list per track, absolute times in ticks.
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace midi {

struct SmfEvent {
    uint32_t time = 0;     // absolute, in ticks from the start
    uint8_t status = 0;    // 0x80..0xEF channel, 0xF0/0xF7 system exclusive, 0xFF meta
    uint8_t meta_type = 0; // meta events only
    std::vector<uint8_t> data;  // channel: 1 or 2 data bytes; sysex/meta: the payload after the length

    bool is_channel() const { return status >= 0x80 && status < 0xF0; }
    bool is_meta(uint8_t type) const { return status == 0xFF && meta_type == type; }
    // A tempo event, and its microseconds per quarter note (500000, the format's default, for a
    // tempo event too short to say).
    bool is_tempo() const { return is_meta(0x51) && data.size() >= 3; }
    uint32_t tempo() const {
        return data.size() >= 3 ? uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2] : 500000;
    }
    uint8_t kind() const { return status & 0xF0; }
    uint8_t channel() const { return status & 0x0F; }
};

struct SmfTrack {
    std::vector<SmfEvent> events;  // in file order, end of track not included
    uint32_t end_time = 0;         // time of the end-of-track event
};

struct SmfFile {
    uint16_t format = 1;
    uint16_t division = 96;  // ticks per quarter note (time-code divisions are converted on reading)
    std::vector<SmfTrack> tracks;
    // What the reading found odd and how it was read, for the report ("the header gives 0 tracks").
    std::vector<std::string> warnings;
};

// Thrown for anything that is not a readable format 0 or 1 file; the message names the problem.
struct SmfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads formats 0 and 1. A time-code division (frames per second and ticks per frame) becomes
// ticks per quarter note with a fixed tempo at time 0 that keeps every event's real time; the
// file's own tempo events, which time-code timing does not use, are dropped then.
SmfFile read_smf(std::span<const uint8_t> bytes);

// Writes a file with running status among channel events; every meta and system-exclusive event
// is followed by a fresh status byte, as the format requires. Each track gets its end-of-track at
// the later of end_time and its last event.
std::vector<uint8_t> write_smf(const SmfFile& file);

// Variable-length quantity helpers, shared with the tune block code.
void append_vlq(std::vector<uint8_t>& out, uint32_t value);

}  // namespace midi
