// Key 3: a slow shuffle blues in G, two choruses in the percussive mode, where a singing lead
// shows the pitch bend: scoops up into notes, string bends up a half or a whole step, vibrato on
// the held notes, falls at the ends of phrases, and an octave fall to close. Organ, walking bass,
// brushes of shuffle drums.
#include <string>
#include <vector>

#include "examples/demo/song.h"

namespace demo {
namespace {

enum { kLead = 0, kOrgan = 1, kBass = 2 };

const Patch kLeadGuitar{29, "blues lead", {{0x31, 0x10, 0xF1, 0x14, 0x00}, {0x21, 0x00, 0xF2, 0x26, 0x00}, 0x0C}};
const Patch kDrawbars{16, "drawbar organ", {{0x62, 0x14, 0xF0, 0x07, 0x00}, {0x61, 0x00, 0xF0, 0x07, 0x00}, 0x05}};
const Patch kUpright{32, "upright bass", {{0x01, 0x18, 0xF4, 0x55, 0x00}, {0x01, 0x00, 0xF3, 0x46, 0x00}, 0x04}};

constexpr uint32_t T = Q / 3;  // one triplet eighth: the shuffle's step

struct Change {
    int root;           // bass
    const char* organ;  // three keys
};
const Change kG7{43, "b3 d4 f4"}, kC7{48, "bb3 c4 e4"}, kD7{50, "c4 d4 f#4"};
const Change* const kChorus[12] = {&kG7, &kC7, &kG7, &kG7, &kC7, &kC7, &kG7, &kG7, &kD7, &kC7, &kG7, &kD7};

// The lead: "pitch:length" tokens as in Song::line, each with marks after the length:
//   ^N  scoop up into the note from N semitones below      /N  bend it up N semitones after the attack
//   ~   vibrato on the rest of the note                      \N  fall N semitones at its end
uint32_t lead(Song& s, uint32_t t, const std::string& phrase, int vel) {
    size_t pos = 0;
    while (pos < phrase.size()) {
        size_t stop = phrase.find(' ', pos);
        if (stop == std::string::npos) stop = phrase.size();
        std::string tok = phrase.substr(pos, stop - pos);
        pos = stop + 1;
        if (tok.empty()) continue;
        double scoop = 0, up = 0, fall = 0;
        bool vib = false;
        size_t mark = tok.find_first_of("^/~\\");
        std::string marks = mark == std::string::npos ? "" : tok.substr(mark);
        tok = tok.substr(0, mark);
        for (size_t i = 0; i < marks.size(); ++i) {
            char m = marks[i];
            if (m == '~') {
                vib = true;
                continue;
            }
            double n = std::stod(marks.substr(i + 1));
            while (i + 1 < marks.size() && (std::isdigit(static_cast<unsigned char>(marks[i + 1])) || marks[i + 1] == '.')) ++i;
            (m == '^' ? scoop : m == '/' ? up : fall) = n;
        }
        uint32_t start = t;
        if (tok[0] != 'r') s.bend(kLead, start, -scoop);
        t = s.line(kLead, start, tok, vel, 0.96);
        if (tok[0] == 'r') continue;
        const uint32_t len = t - start;
        uint32_t at = start;
        if (scoop > 0) {
            const uint32_t d = std::min<uint32_t>(len / 2, Q / 3);
            s.glide(kLead, start, d, -scoop, 0, Q / 24);
            at += d;
        }
        if (up > 0) {
            const uint32_t d = std::min<uint32_t>(len / 2, Q / 2);
            s.glide(kLead, start + Q / 8, d, 0, up, Q / 24);
            at = start + Q / 8 + d;
        }
        const uint32_t fall_len = fall > 0 ? std::min<uint32_t>(len / 2, Q) : 0;
        if (vib && t - fall_len > at + Q / 4)
            s.vibrato(kLead, at, t - fall_len - at, Q / 6, 0.3, 4.0, Q / 24, up);
        if (fall > 0) s.glide(kLead, t - fall_len, fall_len - 10, up, up - fall, Q / 24);
    }
    return t;
}

void bass_bar(Song& s, uint32_t t, const Change& c, int vel) {
    s.riff(kBass, t, c.root, "0:4t> 4:8t 7:4t 9:8t 10:4t 9:8t 7:4t 4:8t", vel, 0.85);
}

// The organ holds the chord in the first chorus and answers the shuffle in the second.
void organ_bar(Song& s, uint32_t t, const Change& c, bool shuffle) {
    if (shuffle) s.hits(kOrgan, t, "x-.o-.x--..o", c.organ, 64, T, 0.85);
    else s.chord(kOrgan, t, 12 * T - 12, c.organ, 58);
}

void drum_bar(Song& s, uint32_t t, bool ride, bool fill, int scale) {
    s.drums(t, 36, "x.....x....o", T, scale);
    s.drums(t, 38, fill ? "...x..oxoXxX" : "...x.....x.o", T, scale * 85 / 100);
    // Ride and crash share the cymbal voice: the crash that opens the second chorus plays alone.
    const bool crash = ride && t == s.bar(14);
    s.drums(t, ride ? 51 : 42, crash ? "...x.ox.ox.o" : "x.ox.ox.ox.o", T, scale * 80 / 100);
    if (ride) s.drums(t, 44, "...x.....x..", T, scale * 70 / 100);
}

const char* const kFirstChorus[12] = {
    "g4:4 bb4:8t c5:8t c5:4/2 d5:4~ r:8t",
    "bb4:4^1 g4:8t bb4:8t g4:8t f4:2\\3",
    "r:2 d5:8t f5:8t g5:4^2 r:8t",
    "bb5:2/1~ g5:4 r:4",
    "r:8t c5:8t e5:8t g5:4 bb5:8t a5:8t g5:8t e5:4",
    "g5:2.^2~ r:4",
    "r:4 d5:8t f5:8t d5:8t bb4:8t c5:4/2 bb4:8t g4:8t",
    "g4:2~ r:2",
    "a5:4^2 f#5:8t d5:8t c5:8t d5:2~",
    "c5:4/2 bb4:8t g4:8t e4:8t g4:2~",
    "r:8t g4:8t bb4:8t b4:8t d5:8t e5:8t g5:2^1~",
    "r:4 d5:8t f#5:8t a5:8t c6:2\\4",
};
const char* const kSecondChorus[12] = {
    "d6:2.^2~ c6:8t bb5:8t g5:8t",
    "bb5:4/2 g5:8t e5:8t c5:8t bb4:2~",
    "r:8t g5:8t bb5:8t b5:8t d6:8t bb5:8t g5:2~",
    "f5:4/2 d5:8t c5:8t bb4:8t g4:2\\5",
    "e5:2.^2~ g5:8t e5:8t c5:8t",
    "eb5:4/1 c5:8t bb4:8t g4:8t c5:2~",
    "r:4 g5:8t a5:8t bb5:8t b5:2~",
    "d6:4^1 bb5:8t g5:8t f5:8t d5:2\\3",
    "a5:4/2 f#5:8t a5:8t c6:8t d6:2~",
    "c6:4/2 bb5:8t g5:8t e5:8t g5:2~",
    "g5:8t f5:8t d5:8t bb4:8t c5:8t c#5:8t d5:2~",
    "r:8t g4:8t bb4:8t c5:8t c#5:8t d5:8t g5:2^2~",
};

}  // namespace

Song slide_blues() {
    Song s("Slide Blues in G", 72);
    s.instrument(kLead, 0, kLeadGuitar);
    s.instrument(kOrgan, 0, kDrawbars);
    s.instrument(kBass, 0, kUpright);
    s.bend_range(kLead, 12);

    // Two bars in: the tonic, then the turnaround with a pickup.
    for (int b = 0; b < 2; ++b) {
        const Change& c = b ? kD7 : kG7;
        drum_bar(s, s.bar(b), false, b == 1, 80);
        bass_bar(s, s.bar(b), c, 92);
        organ_bar(s, s.bar(b), c, false);
    }
    lead(s, s.bar(1), "r:2. d4:8t f4:8t f#4:8t", 88);
    s.note(kDrums, s.bar(2), Q, 49, 100);
    for (int chorus = 0; chorus < 2; ++chorus) {
        for (int b = 0; b < 12; ++b) {
            const uint32_t t = s.bar(2 + 12 * chorus + b);
            const Change& c = *kChorus[b];
            const bool last = chorus == 1 && b == 11;
            drum_bar(s, t, chorus == 1, b == 11 && chorus == 0, chorus ? 96 : 86);
            bass_bar(s, t, last ? kG7 : c, chorus ? 100 : 94);
            organ_bar(s, t, last ? kG7 : c, chorus == 1);
            lead(s, t, (chorus ? kSecondChorus : kFirstChorus)[b], chorus ? 104 : 96);
        }
        s.swell(kOrgan, s.bar(2 + 12 * chorus), s.bar(12), chorus ? 100 : 80, chorus ? 118 : 100, 12);
    }
    s.note(kDrums, s.bar(14), Q, 49, 110);
    // The close: a G9 on the organ, the bass's low G, the lead holding and falling an octave.
    const uint32_t end = s.bar(26);
    s.note(kDrums, end, Q, 49, 112);
    s.note(kDrums, end, Q / 2, 36, 110);
    s.chord(kOrgan, end, 4 * Q, "b3 f4 a4", 70);
    s.note(kBass, end, 4 * Q, 31, 100);
    lead(s, end, "g5:1~\\12", 104);
    s.end(end + 5 * Q);
    return s;
}

}  // namespace demo
