// Key 2: Greensleeves (traditional), slow, in A minor for the nine melodic voices: a flute with
// a vibrato that grows on the long notes, sustained strings in three parts that swell with the
// phrases, a cello bass, a harp, and an oboe descant in the refrain. It ends on A major.
#include <cstring>
#include <string>
#include <vector>

#include "examples/demo/song.h"

namespace demo {
namespace {

enum { kFlute = 0, kStrings = 1, kCello = 2, kHarp = 3, kOboe = 4 };

const Patch kFlutePatch{73, "flute", {{0x21, 0x25, 0x86, 0x14, 0x00}, {0x21, 0x00, 0x76, 0x05, 0x00}, 0x0C}};
const Patch kStringsPatch{48, "strings", {{0x61, 0x1C, 0x52, 0x03, 0x00}, {0x61, 0x00, 0x42, 0x04, 0x00}, 0x06}};
const Patch kCelloPatch{42, "cello", {{0x21, 0x1A, 0x63, 0x05, 0x00}, {0x21, 0x00, 0x54, 0x06, 0x00}, 0x0A}};
const Patch kHarpPatch{46, "harp", {{0x11, 0x20, 0xF4, 0x55, 0x00}, {0x11, 0x00, 0xF2, 0x44, 0x00}, 0x02}};
const Patch kOboePatch{68, "oboe", {{0x33, 0x1B, 0x85, 0x16, 0x00}, {0x21, 0x00, 0x75, 0x07, 0x00}, 0x0A}};

struct Harmony {
    const char* name;
    const char* pad;   // strings, three parts
    const char* bass;  // cello: root, fifth
    const char* harp;  // four keys for the arpeggio
};
const Harmony kHarmonies[] = {
    {"Am", "a3 c4 e4", "a2 e3", "a2 e3 a3 c4"},   {"C", "g3 c4 e4", "c3 g3", "c3 g3 c4 e4"},
    {"G", "g3 b3 d4", "g2 d3", "g2 d3 g3 b3"},    {"Em", "g3 b3 e4", "e2 b2", "e2 b2 e3 g3"},
    {"F", "a3 c4 f4", "f2 c3", "f2 c3 f3 a3"},    {"E", "g#3 b3 e4", "e2 b2", "e2 b2 e3 g#3"},
    {"A", "a3 c#4 e4", "a2 e3", "a2 e3 a3 c#4"},
};
const Harmony& chord(const char* name) {
    for (const auto& h : kHarmonies)
        if (std::strcmp(h.name, name) == 0) return h;
    return kHarmonies[0];
}

// The keys of a chord string, one by one.
std::vector<std::string> keys(const char* s) {
    std::vector<std::string> out;
    std::string k;
    for (const char* p = s;; ++p) {
        if (*p == ' ' || *p == 0) {
            if (!k.empty()) out.push_back(k);
            k.clear();
            if (!*p) break;
        } else {
            k += *p;
        }
    }
    return out;
}

// Bars of the melody and the chord under each (the pickup comes before the first).
const char* const kVerse[15][2] = {
    {"c5:2 d5:4", "Am"},      {"e5:4. f#5:8 e5:4", "C"}, {"d5:2 b4:4", "G"},       {"g4:4. a4:8 b4:4", "Em"},
    {"c5:2 a4:4", "Am"},      {"a4:4. g#4:8 a4:4", "F"}, {"b4:2 g#4:4", "E"},      {"e4:2 a4:4", "E"},
    {"c5:2 d5:4", "Am"},      {"e5:4. f#5:8 e5:4", "C"}, {"d5:2 b4:4", "G"},       {"g4:4. a4:8 b4:4", "Em"},
    {"c5:4. b4:8 a4:4", "Am"}, {"g#4:4. f#4:8 g#4:4", "E"}, {"a4:2.", "Am"},
};
const char* const kRefrain[16][3] = {
    // melody, chord, oboe descant
    {"g5:2.", "C", "e5:2."},           {"g5:4. f#5:8 e5:4", "Em", "e5:4. d5:8 c5:4"},
    {"d5:2 b4:4", "G", "b4:2 g4:4"},   {"g4:4. a4:8 b4:4", "Em", "e5:2."},
    {"c5:2 a4:4", "Am", "e5:2 c5:4"},  {"a4:4. g#4:8 a4:4", "F", "c5:2."},
    {"b4:2 g#4:4", "E", "d5:2 b4:4"},  {"e4:2.", "E", "g#4:2 b4:4"},
    {"g5:2.", "C", "e5:2."},           {"g5:4. f#5:8 e5:4", "Em", "e5:4. d5:8 c5:4"},
    {"d5:2 b4:4", "G", "b4:2."},       {"g4:4. a4:8 b4:4", "Em", "e5:2 d5:4"},
    {"c5:4. b4:8 a4:4", "Am", "e5:4. d5:8 c5:4"}, {"g#4:4. f#4:8 g#4:4", "E", "b4:4. a4:8 b4:4"},
    {"a4:2.", "A", "c#5:2."},          {"a4:2.", "A", "e5:2."},
};

// The flute's bar, with a vibrato on each note of two beats or more.
void flute_bar(Song& s, uint32_t t, const char* notes, int vel) {
    uint32_t start = t;
    for (const auto& tok : keys(notes)) {
        uint32_t end = s.line(kFlute, start, tok, vel, 0.97);
        if (end - start >= 2 * Q) s.vibrato(kFlute, start, end - start - Q / 8, Q / 2, 0.22, 5.0, Q / 24);
        start = end;
    }
}

void accompany(Song& s, uint32_t t, const Harmony& h, int pad_vel, bool harp, bool moving_bass) {
    const uint32_t bar = 3 * Q;
    s.chord(kStrings, t, bar - 8, h.pad, pad_vel);
    auto bass = keys(h.bass);
    if (moving_bass) s.line(kCello, t, bass[0] + ":2 " + bass[1] + ":4", 92, 0.96);
    else s.line(kCello, t, bass[0] + ":2.", 90, 0.98);
    if (harp) {
        auto k = keys(h.harp);
        static const int order[6] = {0, 1, 2, 3, 2, 1};
        for (int i = 0; i < 6; ++i) s.line(kHarp, t + static_cast<uint32_t>(i) * Q / 2, k[order[i]] + ":4", i ? 72 : 86, 0.95);
    }
}

}  // namespace

Song greensleeves() {
    Song s("Greensleeves (traditional)", 66, 3);
    s.instrument(kFlute, 0, kFlutePatch);
    s.instrument(kStrings, 0, kStringsPatch);
    s.instrument(kCello, 0, kCelloPatch);
    s.instrument(kHarp, 0, kHarpPatch);
    s.instrument(kOboe, 0, kOboePatch);
    s.cc(kStrings, 0, 11, 70);

    // Intro: the harp alone, the strings coming in under it; the flute's pickup.
    accompany(s, s.bar(0), chord("Am"), 70, true, false);
    accompany(s, s.bar(1), chord("E"), 74, true, false);
    s.swell(kStrings, s.bar(0), s.bar(2), 50, 96, 12);
    s.line(kFlute, s.bar(1) + 2 * Q, "a4:4", 98, 0.97);

    // Verse: bars 2 to 16; the harp joins in its second half, the strings breathe with the phrases.
    for (int i = 0; i < 15; ++i) {
        const uint32_t t = s.bar(2 + i);
        accompany(s, t, chord(kVerse[i][1]), 78, i >= 8, false);
        flute_bar(s, t, kVerse[i][0], i < 8 ? 100 : 106);
    }
    for (int phrase = 0; phrase < 4; ++phrase) {
        const uint32_t t = s.bar(2 + 4 * phrase);
        s.swell(kStrings, t, s.bar(2), 84, 110, 6);
        s.swell(kStrings, t + s.bar(2), s.bar(2) - Q, 110, 86, 6);
    }

    // Refrain: bars 17 to 32, the oboe's descant over a moving bass, louder, slowing at the end.
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = s.bar(17 + i);
        const bool last = i >= 14;
        accompany(s, t, chord(kRefrain[i][1]), last ? 80 : 86, !last, !last);
        flute_bar(s, t, kRefrain[i][0], 112);
        s.line(kOboe, t, kRefrain[i][2], 88, 0.97);
    }
    s.swell(kStrings, s.bar(17), s.bar(4), 90, 120, 8);
    s.swell(kStrings, s.bar(29), s.bar(2), 118, 104, 4);
    s.swell(kStrings, s.bar(31), s.bar(2), 104, 70, 8);
    s.ritardando(s.bar(29), s.bar(3), 66, 48, 12);
    s.end(s.bar(33) + Q);
    return s;
}

}  // namespace demo
