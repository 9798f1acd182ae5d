// Writes the demo tunes as standard MIDI files: ordinary General MIDI music that `tuneblk build`
// then turns into DEMO.BLK. Usage: make_demo OUTPUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/smf.h"

namespace {

using formats::SmfEvent;
using formats::SmfFile;
using formats::SmfTrack;

constexpr uint32_t Q = 480;  // ticks per quarter note

struct Song {
    SmfFile file;
    Song(uint32_t tempo, int tracks) {
        file.format = 1;
        file.division = Q;
        file.tracks.resize(static_cast<size_t>(tracks));
        meta(0, 0, 0x51, {uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
    }
    SmfTrack& t(int i) { return file.tracks[static_cast<size_t>(i)]; }
    void ev(int track, uint32_t time, int status, std::vector<uint8_t> data) {
        SmfEvent e;
        e.time = time;
        e.status = static_cast<uint8_t>(status);
        e.data = std::move(data);
        t(track).events.push_back(std::move(e));
    }
    void meta(int track, uint32_t time, int type, std::vector<uint8_t> data) {
        SmfEvent e;
        e.time = time;
        e.status = 0xFF;
        e.meta_type = static_cast<uint8_t>(type);
        e.data = std::move(data);
        t(track).events.push_back(std::move(e));
    }
    void program(int track, int ch, uint32_t time, int p) { ev(track, time, 0xC0 | ch, {uint8_t(p)}); }
    void cc(int track, int ch, uint32_t time, int n, int v) { ev(track, time, 0xB0 | ch, {uint8_t(n), uint8_t(v)}); }
    void bend(int track, int ch, uint32_t time, int v) { ev(track, time, 0xE0 | ch, {uint8_t(v & 0x7F), uint8_t(v >> 7)}); }
    void note(int track, int ch, uint32_t time, uint32_t len, int n, int vel) {
        ev(track, time, 0x90 | ch, {uint8_t(n), uint8_t(vel)});
        ev(track, time + len, 0x80 | ch, {uint8_t(n), 64});
    }
    // Events of a track in time order (note-offs before note-ons at equal times).
    void finish(uint32_t end) {
        for (auto& tr : file.tracks) {
            std::stable_sort(tr.events.begin(), tr.events.end(), [](const SmfEvent& a, const SmfEvent& b) {
                if (a.time != b.time) return a.time < b.time;
                return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) != 0x80;
            });
            tr.end_time = end;
        }
    }
};

// 1. A melody with chords: a tune in C over a I-vi-IV-V progression, piano over strings and bass.
Song melody_with_chords() {
    Song s(500000, 4);
    s.program(1, 0, 0, 0);
    s.program(2, 1, 0, 48);
    s.program(3, 2, 0, 33);
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    const int roots[4] = {36, 33, 29, 31};
    // Melody: (note, eighths) per bar, rests as 0.
    const std::vector<std::pair<int, int>> tune[8] = {
        {{72, 2}, {76, 2}, {79, 3}, {76, 1}},
        {{77, 2}, {76, 2}, {72, 4}},
        {{69, 2}, {72, 2}, {77, 2}, {76, 2}},
        {{74, 6}, {0, 2}},
        {{72, 2}, {76, 2}, {79, 2}, {84, 2}},
        {{81, 3}, {79, 1}, {76, 4}},
        {{77, 2}, {74, 2}, {72, 2}, {71, 2}},
        {{72, 8}},
    };
    for (int bar = 0; bar < 8; ++bar) {
        uint32_t t0 = static_cast<uint32_t>(bar) * 4 * Q;
        int c = bar % 4;
        for (int n : chords[c]) s.note(2, 1, t0, 4 * Q - 10, n, 70);
        for (int beat = 0; beat < 4; ++beat)
            s.note(3, 2, t0 + beat * Q, Q - 40, roots[c] + (beat % 2 ? 12 : 0), 90);
        uint32_t t = t0;
        for (auto [n, eighths] : tune[bar]) {
            uint32_t len = static_cast<uint32_t>(eighths) * Q / 2;
            if (n) s.note(1, 0, t, len - 20, n, 100);
            t += len;
        }
    }
    s.finish(32 * Q);
    return s;
}

// 2. A percussive-mode groove with all five drums, a bass and a short riff.
Song drum_groove() {
    Song s(461538, 3);  // 130 beats a minute
    s.program(1, 0, 0, 38);
    s.program(2, 1, 0, 81);
    for (int bar = 0; bar < 4; ++bar) {
        uint32_t t0 = static_cast<uint32_t>(bar) * 4 * Q;
        for (int e = 0; e < 8; ++e) {
            uint32_t t = t0 + static_cast<uint32_t>(e) * Q / 2;
            s.note(1, 9, t, Q / 4, e == 7 ? 46 : 42, e % 2 ? 70 : 95);       // hi-hat
            if (e == 0 || e == 3 || e == 4) s.note(1, 9, t, Q / 4, 36, 120);  // bass drum
            if (e == 2 || e == 6) s.note(1, 9, t, Q / 4, 38, 110);            // snare
        }
        if (bar == 0) s.note(1, 9, t0, Q, 49, 110);  // crash
        if (bar == 3) {
            const int toms[4] = {50, 48, 45, 41};
            for (int i = 0; i < 4; ++i) s.note(1, 9, t0 + 2 * Q + i * Q / 2, Q / 2, toms[i], 105);
        }
        const int bass[8] = {28, 28, 40, 28, 31, 33, 35, 40};
        for (int e = 0; e < 8; ++e) s.note(1, 0, t0 + e * Q / 2, Q / 2 - 30, bass[e], 100);
        const int riff[4] = {64, 67, 71, 69};
        s.note(2, 1, t0 + Q, Q / 2, riff[bar], 90);
        s.note(2, 1, t0 + 5 * Q / 2, Q, riff[(bar + 1) % 4], 85);
    }
    s.note(1, 9, 16 * Q, Q, 49, 120);
    s.note(1, 9, 16 * Q, Q, 36, 120);
    s.finish(18 * Q);
    return s;
}

// 3. Pitch bends and vibrato: slides up and down an octave (range 12) and a singing vibrato.
Song bend_showcase() {
    Song s(500000, 2);
    s.program(1, 0, 0, 80);
    s.cc(1, 0, 0, 101, 0);
    s.cc(1, 0, 0, 100, 0);
    s.cc(1, 0, 0, 6, 12);
    s.bend(1, 0, 0, 8192);
    // Slide up an octave over two beats and back.
    s.note(1, 0, 0, 4 * Q, 60, 110);
    for (uint32_t i = 0; i <= 32; ++i) s.bend(1, 0, Q / 2 + i * Q / 16, 8192 + static_cast<int>(i * 8191 / 32));
    for (uint32_t i = 0; i <= 16; ++i) s.bend(1, 0, 3 * Q + i * Q / 16, 16383 - static_cast<int>(i * 8191 / 16));
    // A falling swoop.
    s.note(1, 0, 4 * Q, 2 * Q, 72, 110);
    for (uint32_t i = 0; i <= 24; ++i) s.bend(1, 0, 4 * Q + Q / 2 + i * Q / 16, 8192 - static_cast<int>(i * 8192 / 24));
    s.bend(1, 0, 6 * Q, 8192);
    // Held notes with a vibrato that grows: a sine of the bend at about six cycles a second.
    const int melody[4] = {67, 69, 71, 72};
    for (int n = 0; n < 4; ++n) {
        uint32_t t0 = 6 * Q + static_cast<uint32_t>(n) * 2 * Q;
        s.note(1, 0, t0, 2 * Q - 20, melody[n], 105);
        for (uint32_t k = 0; k < 2 * Q; k += Q / 24) {
            double depth = 60.0 + 40.0 * k / (2 * Q) + n * 30;  // in bend units (range 12: 1/683 semitone)
            double phase = 2 * M_PI * 6.0 * (k / double(Q)) * 0.5;
            s.bend(1, 0, t0 + k, 8192 + static_cast<int>(depth * std::sin(phase)));
        }
    }
    s.bend(1, 0, 14 * Q, 8192);
    s.finish(15 * Q);
    return s;
}

// 4. One phrase passed through eight instruments, each a change of timbre.
Song timbre_tour() {
    Song s(428571, 2);  // 140 beats a minute
    const int programs[8] = {0, 11, 16, 24, 61, 73, 89, 104};
    const int phrase[8] = {60, 64, 67, 72, 71, 67, 64, 62};
    for (int bar = 0; bar < 8; ++bar) {
        uint32_t t0 = static_cast<uint32_t>(bar) * 4 * Q;
        s.program(1, 0, t0, programs[bar]);
        for (int e = 0; e < 8; ++e) s.note(1, 0, t0 + e * Q / 2, Q / 2 - 30, phrase[(e + bar) % 8], 100);
        s.program(1, 1, t0, programs[(bar + 4) % 8]);
        s.note(1, 1, t0, 4 * Q - 30, 48 + phrase[bar] % 12, 80);
    }
    s.finish(32 * Q);
    return s;
}

// 5. A two-bar loop meant to repeat: it ends exactly on the bar line.
Song loop() {
    Song s(500000, 3);
    s.program(1, 0, 0, 4);
    s.program(2, 1, 0, 32);
    const int arp[2][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}};
    for (int bar = 0; bar < 2; ++bar) {
        uint32_t t0 = static_cast<uint32_t>(bar) * 4 * Q;
        for (int e = 0; e < 8; ++e) s.note(1, 0, t0 + e * Q / 2, Q / 2 - 20, arp[bar][e % 4] + (e >= 4 ? 12 : 0), 90);
        s.note(2, 1, t0, 2 * Q - 20, bar ? 41 : 45, 100);
        s.note(2, 1, t0 + 2 * Q, 2 * Q - 20, bar ? 43 : 40, 95);
    }
    s.finish(8 * Q);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::pair<const char*, Song> songs[] = {
        {"1-melody.mid", melody_with_chords()}, {"2-groove.mid", drum_groove()}, {"3-bends.mid", bend_showcase()},
        {"4-timbres.mid", timbre_tour()},       {"5-loop.mid", loop()},
    };
    for (const auto& [name, song] : songs) {
        auto bytes = formats::write_smf(song.file);
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_demo: %s: cannot write\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
