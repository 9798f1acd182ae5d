// Key 1: a funk groove in E dorian for the percussive mode: six melodic voices (bass, clavinet
// double-stops, brass stabs, square lead) over all five drums. Intro, hook, bridge, a break with
// tom fills, the hook again, a final hit.
#include <string>

#include "examples/demo/song.h"

namespace demo {
namespace {

enum { kBass = 0, kClav = 1, kLead = 2, kBrass = 3 };

const Patch kSlapBass{36, "funk bass", {{0x01, 0x15, 0xF5, 0x36, 0x00}, {0x21, 0x00, 0xF4, 0x27, 0x00}, 0x0A}};
const Patch kClavinet{7, "clavinet", {{0x13, 0x1C, 0xF6, 0x58, 0x00}, {0x01, 0x00, 0xF4, 0x36, 0x00}, 0x04}};
const Patch kSquareLead{80, "square lead", {{0x22, 0x16, 0xF2, 0x15, 0x00}, {0x61, 0x00, 0xF1, 0x06, 0x00}, 0x06}};
const Patch kSynthBrass{62, "synth brass", {{0x21, 0x14, 0x96, 0x15, 0x00}, {0x21, 0x00, 0xB4, 0x16, 0x00}, 0x0C}};

struct Chord {
    int root;               // bass key
    const char* shell;      // clavinet double-stop (third and seventh)
    const char* stab;       // brass
    int third, seventh;     // above the root, for the bass
};
const Chord kEm7{40, "g4 d5", "b4 e5", 3, 10}, kA7{45, "g4 c#5", "a4 e5", 4, 10};
const Chord kCmaj7{36, "e4 b4", "g4 e5", 4, 11}, kBm7{47, "d4 a4", "f#4 d5", 3, 10};
const Chord kAm7{45, "c4 g4", "e4 c5", 3, 10}, kD7{38, "c4 f#4", "a4 f#5", 4, 10};

// The bass figure of one bar around a chord's root: octave pops and a run up to the next bar.
void bass_bar(Song& s, uint32_t t, const Chord& c, int vel) {
    const std::string third = std::to_string(c.third), seventh = std::to_string(c.seventh);
    s.riff(kBass, t, c.root,
           "0:8> r:16 0:16' r:16 12:16' " + seventh + ":16 r:16 0:8 r:16 " + third + ":16 5:16 r:16 7:16 " + seventh + ":16",
           vel);
}

void clav_bar(Song& s, uint32_t t, const Chord& c, int variant, int vel) {
    static const char* kRhythms[3] = {"..x..x.x..X..x.x", ".x..X..x.x..X.x.", "..X...x...X..x.."};
    s.hits(kClav, t, kRhythms[variant % 3], c.shell, vel, Q / 4, 0.55);
}

// Drums of one bar: fill 0 none, 1 snare run on beat four, 2 a tom fill over the whole bar.
void drum_bar(Song& s, uint32_t t, int fill, bool ride, int scale) {
    s.drums(t, 36, fill == 2 ? "X.....x........." : "X..x....X.x.....", Q / 4, scale);
    if (fill == 0) s.drums(t, 38, "....X..o.o..X..o", Q / 4, scale);
    if (fill == 1) s.drums(t, 38, "....X..o.o..XxXX", Q / 4, scale);
    if (fill == 2) {
        s.drums(t, 38, "....X...........", Q / 4, scale);
        s.drums(t, 50, "........Xx......", Q / 4, scale);
        s.drums(t, 48, "..........Xx....", Q / 4, scale);
        s.drums(t, 45, "............Xx..", Q / 4, scale);
        s.drums(t, 41, "..............XX", Q / 4, scale);
        return;
    }
    if (ride) {
        // The crash that opens the bridge takes the cymbal voice from the ride's first beat.
        s.drums(t, 51, t == s.bar(12) ? "..o.x.o.x.o.x.o." : "x.o.x.o.x.o.x.o.", Q / 4, scale);
        s.drums(t, 42, "....x.......x...", Q / 4, scale * 8 / 10);
    } else {
        s.drums(t, 42, "xoxoxoxoxoxoxoXo", Q / 4, scale);
    }
}

void crash(Song& s, uint32_t t) { s.note(kDrums, t, Q, 49, 110); }

// The hook, four bars over Em7 | A7 | Em7 | A7; the second time it ends higher.
uint32_t hook(Song& s, uint32_t t, bool second, int vel) {
    t = s.line(kLead, t, "r:8 b4:16 d5:16 e5:8> d5:16 b4:16 r:16 a4:16 b4:8 g4:8 e4:8", vel, 0.8);
    t = s.line(kLead, t, "r:8 c#5:16 e5:16 g5:8> f#5:16 e5:16 r:16 c#5:16 e5:8 r:4", vel, 0.8);
    t = s.line(kLead, t, "r:8 b4:16 d5:16 e5:8> d5:16 b4:16 r:16 a4:16 b4:8 d5:8 e5:8", vel, 0.8);
    if (second) return s.line(kLead, t, "e5:8 g5:16 a5:16 b5:4> a5:16 g5:16 e5:8 r:4", vel, 0.85);
    return s.line(kLead, t, "g5:8.> f#5:16 e5:8 c#5:8 d5:8 b4:16 a4:16 b4:4", vel, 0.85);
}

uint32_t bridge_melody(Song& s, uint32_t t, bool second, int vel) {
    if (!second) {
        t = s.line(kLead, t, "g5:4. e5:8 b5:4> a5:8 g5:8", vel, 0.92);
        t = s.line(kLead, t, "f#5:2 r:8 d5:8 e5:8 f#5:8", vel, 0.92);
        t = s.line(kLead, t, "e5:4. c5:8 g5:4> e5:8 d5:8", vel, 0.92);
        return s.line(kLead, t, "f#5:2 a5:8 f#5:8 d5:8 c5:8", vel, 0.92);
    }
    t = s.line(kLead, t, "b5:4.> a5:8 g5:4 e5:8 g5:8", vel, 0.92);
    t = s.line(kLead, t, "a5:4. f#5:8 d5:4 b4:8 d5:8", vel, 0.92);
    t = s.line(kLead, t, "c5:4 e5:4 g5:4 a5:8 b5:8", vel, 0.92);
    return s.line(kLead, t, "a5:2+8> r:8 r:4", vel + 6, 0.95);
}

}  // namespace

Song groove() {
    Song s("Groove in E Dorian", 104);
    s.instrument(kBass, 0, kSlapBass);
    s.instrument(kClav, 0, kClavinet);
    s.instrument(kLead, 0, kSquareLead);
    s.instrument(kBrass, 0, kSynthBrass);
    const Chord vamp[2] = {kEm7, kA7};
    const Chord bridge[4] = {kCmaj7, kBm7, kAm7, kD7};

    // Intro: two bars of drums, then bass and clavinet.
    drum_bar(s, s.bar(0), 0, false, 80);
    drum_bar(s, s.bar(1), 1, false, 85);
    for (int b = 2; b < 4; ++b) {
        drum_bar(s, s.bar(b), b == 3 ? 1 : 0, false, 90);
        bass_bar(s, s.bar(b), vamp[b % 2], 96);
        clav_bar(s, s.bar(b), vamp[b % 2], 0, 62);
    }
    // Hook: bars 4 to 11.
    crash(s, s.bar(4));
    for (int b = 4; b < 12; ++b) {
        drum_bar(s, s.bar(b), b == 11 ? 1 : 0, false, 100);
        bass_bar(s, s.bar(b), vamp[b % 2], 100);
        clav_bar(s, s.bar(b), vamp[b % 2], b % 2, 64);
    }
    hook(s, s.bar(4), false, 100);
    hook(s, s.bar(8), true, 104);
    // Bridge: bars 12 to 19, brass on the chord changes, ride cymbal.
    crash(s, s.bar(12));
    for (int b = 12; b < 20; ++b) {
        const Chord& c = bridge[(b - 12) % 4];
        drum_bar(s, s.bar(b), b == 19 ? 1 : 0, true, 95);
        bass_bar(s, s.bar(b), c, 98);
        clav_bar(s, s.bar(b), c, 2, 58);
        s.hits(kBrass, s.bar(b), b == 19 ? "X.....x...X-----" : "X-.......x.....x", c.stab, 84, Q / 4, 0.85);
    }
    bridge_melody(s, s.bar(12), false, 96);
    bridge_melody(s, s.bar(16), true, 102);
    // Break: bass and drums, a tom fill into the last hook.
    for (int b = 20; b < 24; ++b) {
        drum_bar(s, s.bar(b), b == 23 ? 2 : 0, false, 92);
        if (b < 23) bass_bar(s, s.bar(b), kEm7, 100);
    }
    s.riff(kBass, s.bar(23), 40, "0:8> r:8 0:8 r:8 r:2", 104);
    // The hook once more, brass answering the lead.
    crash(s, s.bar(24));
    for (int b = 24; b < 32; ++b) {
        drum_bar(s, s.bar(b), b == 31 ? 1 : 0, false, 105);
        bass_bar(s, s.bar(b), vamp[b % 2], 104);
        clav_bar(s, s.bar(b), vamp[b % 2], b % 2, 66);
        if (b < 31) s.hits(kBrass, s.bar(b), b % 2 ? "..........X..x.." : "............X-x.", vamp[b % 2].stab, 80);
    }
    hook(s, s.bar(24), false, 104);
    hook(s, s.bar(28), true, 108);
    // The final hit: Em9 with a crash.
    const uint32_t end = s.bar(32);
    crash(s, end);
    s.note(kDrums, end, Q / 2, 36, 120);
    s.note(kBass, end, 3 * Q, 28, 110);
    s.chord(kClav, end, 3 * Q, "g4 d5", 80);
    s.chord(kBrass, end, 3 * Q, "b4 f#5", 100);
    s.note(kLead, end, 3 * Q, 88, 104);
    s.end(end + 4 * Q);
    return s;
}

}  // namespace demo
