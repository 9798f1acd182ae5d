// Key 5 (shifted 5 repeats it): sixteen bars in A minor made to loop, in the percussive mode. A
// glassy sixteenth-note arpeggio, a slow pad, a pulsing bass and a vibraphone that sings over the
// second half. Every note ends before the last bar line, and the closing E major leads back into
// the A minor of the first bar, so the repeat is seamless.
#include <string>
#include <string_view>
#include <vector>

#include "examples/demo/song.h"

namespace demo {
namespace {

enum { kArp = 0, kPad = 1, kBass = 2, kBell = 3 };

const Patch kGlass{98, "glass pluck", {{0x03, 0x24, 0xF5, 0x55, 0x00}, {0x01, 0x00, 0xF4, 0xF5, 0x00}, 0x06}};
const Patch kWarmPad{89, "warm pad", {{0x61, 0x22, 0x31, 0x04, 0x00}, {0x61, 0x00, 0x42, 0x05, 0x00}, 0x04}};
const Patch kPulseBass{39, "pulse bass", {{0x01, 0x12, 0xF6, 0x57, 0x00}, {0x21, 0x00, 0xF5, 0x38, 0x00}, 0x0A}};
const Patch kVibes{11, "vibraphone", {{0x84, 0x26, 0xF5, 0x55, 0x00}, {0x81, 0x00, 0xF2, 0x34, 0x00}, 0x00}};

struct Bar {
    const char* arp;  // four keys
    const char* pad;  // three keys
    int bass;         // root, low octave
    const char* bell; // melody, or nothing
};
const Bar kBars[16] = {
    {"a4 c5 e5 a5", "e3 a3 c4", 33, nullptr},
    {"a4 c5 f5 a5", "f3 a3 c4", 29, nullptr},
    {"g4 c5 e5 g5", "e3 g3 c4", 36, nullptr},
    {"g4 b4 d5 g5", "d3 g3 b3", 31, nullptr},
    {"a4 c5 e5 a5", "e3 a3 c4", 33, "e5:2 r:4 a5:8 g5:8"},
    {"a4 c5 f5 a5", "f3 a3 c4", 29, "f5:2 e5:4 c5:4"},
    {"g4 c5 e5 g5", "e3 g3 c4", 36, "e5:2 g5:4 e5:4"},
    {"g4 b4 d5 g5", "d3 g3 b3", 31, "d5:1"},
    {"a4 d5 f5 a5", "d3 f3 a3", 38, "f5:4. e5:8 d5:4 a4:4"},
    {"a4 c5 e5 a5", "e3 a3 c4", 33, "c5:4. b4:8 a4:2"},
    {"a4 c5 f5 a5", "f3 a3 c4", 29, "a5:4. g5:8 f5:4 c5:4"},
    {"g#4 b4 e5 g#5", "e3 g#3 b3", 28, "b4:2 g#4:4 e5:4"},
    {"a4 d5 f5 a5", "d3 f3 a3", 38, "d5:4. e5:8 f5:4 a5:4"},
    {"a4 c5 e5 a5", "e3 a3 c4", 33, "e5:4. d5:8 c5:4 e5:4"},
    {"a4 c5 f5 a5", "f3 a3 c4", 29, "a5:4. c6:8 a5:4 f5:4"},
    {"g#4 b4 e5 g#5", "e3 g#3 b3", 28, "g#5:4. b5:8 e5:2"},
};

std::vector<int> keys(const char* s) {
    std::vector<int> out;
    std::string_view v = s;
    while (!v.empty()) {
        size_t sp = v.find(' ');
        out.push_back(key_of(v.substr(0, sp)));
        if (sp == std::string_view::npos) break;
        v.remove_prefix(sp + 1);
    }
    return out;
}

}  // namespace

Song night_loop() {
    Song s("Night Loop in A minor", 96);
    s.instrument(kArp, 0, kGlass);
    s.instrument(kPad, 0, kWarmPad);
    s.instrument(kBass, 0, kPulseBass);
    s.instrument(kBell, 0, kVibes);
    static const int order[16] = {0, 1, 2, 3, 1, 2, 3, 2, 0, 1, 2, 3, 2, 3, 2, 1};
    for (int b = 0; b < 16; ++b) {
        const Bar& bar = kBars[b];
        const uint32_t t = s.bar(b);
        auto arp = keys(bar.arp);
        for (int i = 0; i < 16; ++i)
            s.note(kArp, t + static_cast<uint32_t>(i) * Q / 4, Q / 4 - 30, arp[order[i]], i % 4 == 0 ? 74 : i % 2 ? 52 : 62);
        s.chord(kPad, t, s.bar(1) - 24, bar.pad, b < 8 ? 60 : 68);
        s.riff(kBass, t, bar.bass, "0:8 12:8' 0:8 12:8' 0:8 12:8' 0:8 12:8'", b < 2 ? 80 : 92, 0.8);
        if (bar.bell) s.line(kBell, t, bar.bell, b < 8 ? 78 : 88, 0.92);
        // Drums build up through the loop: the kick from the start, hats from bar 3, snare from 5.
        s.drums(t, 36, "X......xX.......", Q / 4, 90);
        if (b >= 2) s.drums(t, 42, b >= 8 ? (b % 2 ? "x.o.x.o.x.o.xoX." : "x.o.x.o.x.o.xoo.") : "x...x...x...x...", Q / 4, 80);
        if (b >= 4) s.drums(t, 38, b == 15 ? "....X.......X.oo" : "....X.......X...", Q / 4, 85);
    }
    s.note(kDrums, s.bar(8), Q, 49, 96);
    s.end(s.bar(16));
    return s;
}

}  // namespace demo
