// Key 4: variations on the hymn of Beethoven's Ninth Symphony, walking through the timbres: a
// celesta over a music box, woodwinds, a brass chorale, marimba with pizzicato strings, synths,
// and a finale for strings, organ and timpani a step higher, in E. Nine melodic voices.
#include <string_view>
#include <vector>

#include "examples/demo/song.h"

namespace demo {
namespace {

enum { kMelody = 0, kChords = 1, kBass = 2, kExtra = 3 };

// clang-format off
const Patch kCelesta   {8,  "celesta",      {{0x17, 0x28, 0xF5, 0x44, 0x00}, {0x01, 0x00, 0xF4, 0xF4, 0x00}, 0x00}};
const Patch kMusicBox  {10, "music box",    {{0x15, 0x2C, 0xF4, 0x55, 0x00}, {0x02, 0x00, 0xF3, 0xF4, 0x00}, 0x00}};
const Patch kClarinet  {71, "clarinet",     {{0x22, 0x1A, 0x94, 0x07, 0x00}, {0x21, 0x00, 0x86, 0x07, 0x00}, 0x00}};
const Patch kBassoon   {70, "bassoon",      {{0x22, 0x16, 0x95, 0x16, 0x00}, {0x21, 0x00, 0x85, 0x07, 0x00}, 0x08}};
const Patch kHorn      {60, "french horn",  {{0x21, 0x1C, 0x74, 0x14, 0x00}, {0x21, 0x00, 0x73, 0x06, 0x00}, 0x06}};
const Patch kTrumpet   {56, "trumpet",      {{0x21, 0x12, 0x86, 0x15, 0x00}, {0x21, 0x00, 0xA5, 0x06, 0x00}, 0x0C}};
const Patch kTrombone  {57, "trombone",     {{0x21, 0x16, 0x75, 0x15, 0x00}, {0x21, 0x00, 0x85, 0x06, 0x00}, 0x0A}};
const Patch kTuba      {58, "tuba",         {{0x21, 0x1A, 0x74, 0x15, 0x00}, {0x21, 0x00, 0x74, 0x07, 0x00}, 0x08}};
const Patch kMarimba   {12, "marimba",      {{0x04, 0x2A, 0xF8, 0xF8, 0x00}, {0x01, 0x00, 0xF5, 0xF5, 0x00}, 0x00}};
const Patch kPizzicato {45, "pizzicato",    {{0x01, 0x1C, 0xF7, 0x57, 0x00}, {0x01, 0x00, 0xF6, 0x67, 0x00}, 0x04}};
const Patch kSawLead   {81, "saw lead",     {{0x21, 0x10, 0xF1, 0x06, 0x00}, {0x61, 0x00, 0xF1, 0x06, 0x00}, 0x0E}};
const Patch kSynthBass {38, "synth bass",   {{0x01, 0x0F, 0xF5, 0x46, 0x00}, {0x01, 0x00, 0xF4, 0x26, 0x00}, 0x0C}};
const Patch kPluck     {84, "synth pluck",  {{0x02, 0x1C, 0xF4, 0x57, 0x00}, {0x01, 0x00, 0xF4, 0x48, 0x00}, 0x08}};
const Patch kStrings2  {49, "bright strings", {{0x61, 0x18, 0x64, 0x04, 0x00}, {0x61, 0x00, 0x63, 0x05, 0x00}, 0x08}};
const Patch kOrgan     {19, "church organ", {{0x22, 0x0E, 0xF0, 0x06, 0x00}, {0x21, 0x00, 0xF0, 0x06, 0x00}, 0x03}};
const Patch kContrabass{43, "contrabass",   {{0x21, 0x18, 0x73, 0x05, 0x00}, {0x21, 0x00, 0x64, 0x06, 0x00}, 0x0A}};
const Patch kTimpani   {47, "timpani",      {{0x10, 0x14, 0xF5, 0x36, 0x00}, {0x01, 0x00, 0xF3, 0x35, 0x00}, 0x08}};
// clang-format on

// The theme in D, as written an octave below the usual, four phrases of four bars.
const char* const kPhrases[4] = {
    "f#4:4 f#4 g4 a4 | a4 g4 f#4 e4 | d4 d4 e4 f#4 | f#4:4. e4:8 e4:2",
    "f#4:4 f#4 g4 a4 | a4 g4 f#4 e4 | d4 d4 e4 f#4 | e4:4. d4:8 d4:2",
    "e4:4 e4 f#4 d4 | e4 f#4:8 g4 f#4:4 d4 | e4 f#4:8 g4 f#4:4 e4 | d4 e4 a3:2",
    "f#4:4 f#4 g4 a4 | a4 g4 f#4 e4 | d4 d4 e4 f#4 | e4:4. d4:8 d4:2",
};

// Half-bar chords of each phrase.
const char* const kHarmony[4][8] = {
    {"D", "D", "A7", "A7", "D", "D", "A7", "A7"},
    {"D", "D", "A7", "A7", "D", "D", "A7", "D"},
    {"A", "A", "A", "D", "A", "A", "E7", "A7"},
    {"D", "D", "A7", "A7", "D", "G", "A7", "D"},
};

struct Voicing {
    const char* name;
    const char* close;  // three keys in the fourth octave
    int root;           // bass key
};
const Voicing kVoicings[] = {
    {"D", "d4 f#4 a4", 38}, {"A7", "c#4 e4 g4", 45}, {"A", "c#4 e4 a4", 45}, {"E7", "d4 e4 g#4", 40}, {"G", "d4 g4 b4", 43},
};
const Voicing& voicing(const char* name) {
    for (const auto& v : kVoicings)
        if (std::string_view(v.name) == name) return v;
    return kVoicings[0];
}

// The keys of a close voicing, shifted by octaves.
std::vector<int> voicing_keys(const Voicing& v, int octave) {
    std::vector<int> k;
    std::string_view s = v.close;
    while (!s.empty()) {
        size_t sp = s.find(' ');
        k.push_back(key_of(s.substr(0, sp)) + 12 * octave);
        if (sp == std::string_view::npos) break;
        s.remove_prefix(sp + 1);
    }
    return k;
}

void melody(Song& s, uint32_t t, int phrase, int octave, int vel, double gate) {
    s.transpose(s.transpose_of() + 12 * octave);
    s.line(kMelody, t, kPhrases[phrase], vel, gate);
    s.transpose(s.transpose_of() - 12 * octave);
}

// Plays fn(half-bar start, voicing) for each half bar of a phrase.
template <typename Fn>
void each_half(uint32_t t, int phrase, Fn fn) {
    for (int h = 0; h < 8; ++h) fn(t + static_cast<uint32_t>(h) * 2 * Q, voicing(kHarmony[phrase][h]));
}

void held_chords(Song& s, int ch, uint32_t t, int phrase, int octave, int vel) {
    each_half(t, phrase, [&](uint32_t at, const Voicing& v) {
        for (int k : voicing_keys(v, octave)) s.note(ch, at, 2 * Q - 12, k + s.transpose_of(), vel);
    });
}

void roots(Song& s, int ch, uint32_t t, int phrase, int octave, const char* rhythm, int vel) {
    each_half(t, phrase, [&](uint32_t at, const Voicing& v) {
        s.riff(ch, at, v.root + 12 * octave, rhythm, vel);
    });
}

}  // namespace

Song ode_variations() {
    Song s("Variations on Ode to Joy (Beethoven)", 126);
    const int bar8 = 8;

    // 1. Celesta over a music box's broken chords.
    uint32_t t = 0;
    s.instrument(kMelody, t, kCelesta);
    s.instrument(kChords, t, kMusicBox);
    for (int p = 0; p < 2; ++p) {
        const uint32_t at = t + s.bar(4 * p);
        melody(s, at, p, 1, 92, 0.9);
        each_half(at, p, [&](uint32_t h, const Voicing& v) {
            auto k = voicing_keys(v, 0);
            const int order[4] = {0, 1, 2, 1};
            for (int i = 0; i < 4; ++i) s.note(kChords, h + static_cast<uint32_t>(i) * Q / 2, Q - 20, k[order[i]], i ? 56 : 64);
        });
    }

    // 2. Woodwinds: clarinet, bassoon walking, horns holding the harmony.
    t = s.bar(bar8);
    s.instrument(kMelody, t, kClarinet);
    s.instrument(kBass, t, kBassoon);
    s.instrument(kChords, t, kHorn);
    for (int p = 2; p < 4; ++p) {
        const uint32_t at = t + s.bar(4 * (p - 2));
        melody(s, at, p, 0, 96, 0.95);
        held_chords(s, kChords, at, p, -1, 58);
        roots(s, kBass, at, p, 0, "0:4 7:4", 78);
    }

    // 3. A brass chorale: trumpet, trombones in close harmony, tuba.
    t = s.bar(2 * bar8);
    s.instrument(kMelody, t, kTrumpet);
    s.instrument(kChords, t, kTrombone);
    s.instrument(kBass, t, kTuba);
    for (int p = 0; p < 2; ++p) {
        const uint32_t at = t + s.bar(4 * p);
        melody(s, at, p, 1, 100, 0.94);
        held_chords(s, kChords, at, p, 0, 78);
        roots(s, kBass, at, p, -1, "0:2", 92);
    }
    s.swell(kChords, t, s.bar(4), 90, 120, 8);
    s.swell(kChords, t + s.bar(4), s.bar(4), 120, 96, 8);

    // The chorale breathes before the lighter variation.
    s.ritardando(s.bar(3 * bar8) - 2 * Q, 2 * Q, 126, 108, 4);

    // 4. Marimba, pizzicato strings on the off-beats and the bass.
    t = s.bar(3 * bar8);
    s.tempo(t, 126);
    s.instrument(kMelody, t, kMarimba);
    s.instrument(kChords, t, kPizzicato);
    s.instrument(kBass, t, kPizzicato);
    for (int p = 2; p < 4; ++p) {
        const uint32_t at = t + s.bar(4 * (p - 2));
        melody(s, at, p, 1, 104, 0.8);
        each_half(at, p, [&](uint32_t h, const Voicing& v) {
            for (int k : voicing_keys(v, 0)) s.note(kChords, h + Q, Q / 2, k, 60);
        });
        roots(s, kBass, at, p, 0, "0:4' r:4", 84);
    }

    // 5. Synths: a saw lead, a pluck arpeggio in sixteenths, a bass in octaves.
    t = s.bar(4 * bar8);
    s.instrument(kMelody, t, kSawLead);
    s.instrument(kExtra, t, kPluck);
    s.instrument(kBass, t, kSynthBass);
    for (int p = 0; p < 2; ++p) {
        const uint32_t at = t + s.bar(4 * p);
        melody(s, at, p, 1, 96, 0.9);
        each_half(at, p, [&](uint32_t h, const Voicing& v) {
            auto k = voicing_keys(v, 0);
            const int order[8] = {0, 1, 2, 1, 0, 1, 2, 1};
            for (int i = 0; i < 8; ++i)
                s.note(kExtra, h + static_cast<uint32_t>(i) * Q / 4, Q / 4 - 20, k[order[i]] + (i >= 4 ? 12 : 0), i % 4 ? 58 : 72);
        });
        roots(s, kBass, at, p, 0, "0:8' 12:8' 0:8' 12:8'", 92);
    }

    // 6. Finale in E: strings in octaves, organ chords, contrabass, timpani; it grows phrase by
    // phrase and broadens at the end.
    s.ritardando(s.bar(5 * bar8) - 4 * Q, 4 * Q, 126, 112, 6);
    t = s.bar(5 * bar8);
    s.tempo(t, 126);
    s.instrument(kMelody, t, kStrings2);
    s.instrument(kChords, t, kOrgan);
    s.instrument(kBass, t, kContrabass);
    s.instrument(kExtra, t, kTimpani);
    s.transpose(2);
    for (int p = 0; p < 4; ++p) {
        const uint32_t at = t + s.bar(4 * p);
        const int grow = 4 * p;
        melody(s, at, p, 1, 98 + grow, 0.97);
        melody(s, at, p, 0, 82 + grow, 0.97);
        held_chords(s, kChords, at, p, 0, 66 + grow);
        roots(s, kBass, at, p, -1, "0:2", 90 + grow);
        s.riff(kExtra, at + s.bar(3), voicing(kHarmony[p][6]).root, "0:16 0:16 0:16 0:16 0:4 r:2", 96);
    }
    s.ritardando(t + s.bar(14), s.bar(2), 126, 92, 8);
    const uint32_t end = t + s.bar(16);
    s.chord(kMelody, end, 4 * Q, "d5 d6", 104);
    s.chord(kChords, end, 4 * Q, "d4 f#4 a4", 80);
    s.note(kBass, end, 4 * Q, 26 + 2, 100);
    s.note(kExtra, end, Q, 38 + 2, 110);
    s.transpose(0);
    s.end(end + 5 * Q);
    return s;
}

}  // namespace demo
