// Small MIDI files written event by event, for the builder's tests.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "midi/smf.h"

namespace midi_test {

struct Midi {
    midi::SmfFile file;
    explicit Midi(uint16_t division = 96, int tracks = 1) {
        file.division = division;
        file.tracks.resize(static_cast<size_t>(tracks));
    }
    Midi& add(midi::SmfEvent e, int track) {
        auto& evs = file.tracks[static_cast<size_t>(track)].events;
        auto at = std::upper_bound(evs.begin(), evs.end(), e.time,
                                   [](uint32_t x, const midi::SmfEvent& y) { return x < y.time; });
        evs.insert(at, std::move(e));
        return *this;
    }
    Midi& ev(uint32_t t, int status, std::initializer_list<int> data, int track = 0) {
        midi::SmfEvent e;
        e.time = t;
        e.status = static_cast<uint8_t>(status);
        for (int d : data) e.data.push_back(static_cast<uint8_t>(d));
        return add(std::move(e), track);
    }
    Midi& meta(uint32_t t, int type, std::initializer_list<int> data, int track = 0) {
        midi::SmfEvent e;
        e.time = t;
        e.status = 0xFF;
        e.meta_type = static_cast<uint8_t>(type);
        for (int d : data) e.data.push_back(static_cast<uint8_t>(d));
        return add(std::move(e), track);
    }
    Midi& tempo(uint32_t t, uint32_t us, int track = 0) {
        return meta(t, 0x51, {int(us >> 16 & 0xFF), int(us >> 8 & 0xFF), int(us & 0xFF)}, track);
    }
    Midi& on(uint32_t t, int ch, int note, int vel = 100, int track = 0) { return ev(t, 0x90 | ch, {note, vel}, track); }
    Midi& off(uint32_t t, int ch, int note, int track = 0) { return ev(t, 0x80 | ch, {note, 64}, track); }
    Midi& note(uint32_t t, uint32_t len, int ch, int n, int vel = 100, int track = 0) {
        on(t, ch, n, vel, track);
        return off(t + len, ch, n, track);
    }
    Midi& cc(uint32_t t, int ch, int n, int v, int track = 0) { return ev(t, 0xB0 | ch, {n, v}, track); }
    Midi& program(uint32_t t, int ch, int p, int track = 0) { return ev(t, 0xC0 | ch, {p}, track); }
    Midi& bend(uint32_t t, int ch, int v, int track = 0) { return ev(t, 0xE0 | ch, {v & 0x7F, v >> 7}, track); }
    std::vector<uint8_t> bytes() const { return midi::write_smf(file); }
};

}  // namespace midi_test
