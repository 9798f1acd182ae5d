#include "examples/demo/song.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace demo {
namespace {

midi::SmfEvent meta_event(uint32_t t, int type, std::vector<uint8_t> data) {
    midi::SmfEvent e;
    e.time = t;
    e.status = 0xFF;
    e.meta_type = static_cast<uint8_t>(type);
    e.data = std::move(data);
    return e;
}

midi::SmfEvent tempo_event(uint32_t t, double bpm) {
    auto us = static_cast<uint32_t>(std::lround(60e6 / bpm));
    return meta_event(t, 0x51, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

// Time order; at one time note-offs first, so that a repeated key is let go before it sounds again.
void sort_events(midi::SmfTrack& tr) {
    std::stable_sort(tr.events.begin(), tr.events.end(), [](const midi::SmfEvent& a, const midi::SmfEvent& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.kind() == 0x80 && b.kind() != 0x80;
    });
}

// A length token: "4", "8.", "8t", "2+8".
uint32_t length_of(std::string_view s) {
    uint32_t total = 0;
    while (!s.empty()) {
        size_t plus = s.find('+');
        std::string_view part = s.substr(0, plus);
        size_t digits = 0;
        while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits]))) ++digits;
        if (digits == 0) throw std::invalid_argument("bad length '" + std::string(s) + "'");
        int d = std::stoi(std::string(part.substr(0, digits)));
        if (d <= 0 || 4 * Q % static_cast<uint32_t>(d)) throw std::invalid_argument("bad length '" + std::string(s) + "'");
        uint32_t len = 4 * Q / static_cast<uint32_t>(d);
        for (char c : part.substr(digits)) {
            if (c == '.') len += len / 2;
            else if (c == 't') len = len * 2 / 3;
            else throw std::invalid_argument("bad length '" + std::string(s) + "'");
        }
        total += len;
        if (plus == std::string_view::npos) break;
        s.remove_prefix(plus + 1);
    }
    return total;
}

}  // namespace

int key_of(std::string_view p) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (p.empty() || p[0] < 'a' || p[0] > 'g') throw std::invalid_argument("bad pitch '" + std::string(p) + "'");
    int key = base[p[0] - 'a'];
    size_t i = 1;
    for (; i < p.size() && (p[i] == '#' || p[i] == 'b'); ++i) key += p[i] == '#' ? 1 : -1;
    if (i >= p.size()) throw std::invalid_argument("pitch without octave '" + std::string(p) + "'");
    int octave = std::stoi(std::string(p.substr(i)));
    return key + 12 * (octave + 1);
}

Song::Song(std::string title, double bpm, int beats_per_bar) : title_(std::move(title)), beats_(beats_per_bar) {
    conductor_.events.push_back(meta_event(0, 0x03, std::vector<uint8_t>(title_.begin(), title_.end())));
    tempo(0, bpm);
}

void Song::tempo(uint32_t t, double bpm) { conductor_.events.push_back(tempo_event(t, bpm)); }

void Song::ritardando(uint32_t t, uint32_t len, double from_bpm, double to_bpm, int steps) {
    for (int i = 1; i <= steps; ++i)
        tempo(t + len * static_cast<uint32_t>(i - 1) / static_cast<uint32_t>(steps),
              from_bpm + (to_bpm - from_bpm) * i / steps);
}

midi::SmfTrack& Song::track(int ch) { return tracks_[ch]; }

void Song::ev(int ch, uint32_t t, int status, std::vector<uint8_t> data) {
    midi::SmfEvent e;
    e.time = t;
    e.status = static_cast<uint8_t>(status | ch);
    e.data = std::move(data);
    track(ch).events.push_back(std::move(e));
}

void Song::instrument(int ch, uint32_t t, const Patch& p) {
    ev(ch, t, 0xC0, {uint8_t(p.program)});
    if (std::none_of(patches_.begin(), patches_.end(), [&](const Patch& q) { return q.program == p.program; }))
        patches_.push_back(p);
}

void Song::note(int ch, uint32_t t, uint32_t len, int key, int velocity) {
    velocity = std::clamp(velocity, 1, 127);
    ev(ch, t, 0x90, {uint8_t(key), uint8_t(velocity)});
    ev(ch, t + std::max<uint32_t>(len, 1), 0x80, {uint8_t(key), 64});
}

void Song::cc(int ch, uint32_t t, int number, int value) {
    ev(ch, t, 0xB0, {uint8_t(number), uint8_t(std::clamp(value, 0, 127))});
}

void Song::bend_range(int ch, int semitones) {
    cc(ch, 0, 101, 0);
    cc(ch, 0, 100, 0);
    cc(ch, 0, 6, semitones);
    range_[ch] = semitones;
}

void Song::bend(int ch, uint32_t t, double semitones) {
    int range = range_.contains(ch) ? range_[ch] : 2;
    int v = std::clamp(8192 + static_cast<int>(std::lround(semitones / range * 8192)), 0, 16383);
    ev(ch, t, 0xE0, {uint8_t(v & 0x7F), uint8_t(v >> 7)});
}

void Song::glide(int ch, uint32_t t, uint32_t len, double from, double to, uint32_t step) {
    for (uint32_t k = 0; k <= len; k += step) {
        double x = len ? double(k) / len : 1.0;
        double eased = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
        bend(ch, t + k, from + (to - from) * eased);
    }
    if (len % step) bend(ch, t + len, to);
}

void Song::vibrato(int ch, uint32_t t, uint32_t len, uint32_t delay, double depth, double cycles_per_beat,
                   uint32_t step, double centre) {
    if (len <= delay + step) return;
    const uint32_t fade = std::min<uint32_t>(Q, (len - delay) / 2);
    for (uint32_t k = delay; k < len; k += step) {
        double grow = std::min(1.0, double(k - delay) / fade);
        double phase = 2 * std::numbers::pi * cycles_per_beat * double(k - delay) / Q;
        bend(ch, t + k, centre + depth * grow * std::sin(phase));
    }
    bend(ch, t + len, centre);
}

void Song::swell(int ch, uint32_t t, uint32_t len, int from, int to, int steps) {
    for (int i = 0; i <= steps; ++i)
        cc(ch, t + len * static_cast<uint32_t>(i) / static_cast<uint32_t>(steps), 11, from + (to - from) * i / steps);
}

uint32_t Song::line(int ch, uint32_t t, std::string_view notes, int velocity, double gate) {
    uint32_t len = Q;
    size_t pos = 0;
    while (pos < notes.size()) {
        while (pos < notes.size() && notes[pos] == ' ') ++pos;
        size_t stop = notes.find(' ', pos);
        if (stop == std::string_view::npos) stop = notes.size();
        std::string_view tok = notes.substr(pos, stop - pos);
        pos = stop;
        if (tok.empty() || tok == "|") continue;
        if (tok[0] == 'v') {
            velocity = std::stoi(std::string(tok.substr(1)));
            continue;
        }
        double g = gate;
        int vel = velocity;
        while (!tok.empty() && (tok.back() == '>' || tok.back() == '\'' || tok.back() == '-')) {
            if (tok.back() == '>') vel += 18;
            if (tok.back() == '\'') g = 0.45;
            if (tok.back() == '-') g = 1.0;
            tok.remove_suffix(1);
        }
        size_t colon = tok.find(':');
        if (colon != std::string_view::npos) len = length_of(tok.substr(colon + 1));
        std::string_view pitch = tok.substr(0, colon);
        if (pitch != "r") {
            auto held = static_cast<uint32_t>(len * g);
            bool relative = std::isdigit(static_cast<unsigned char>(pitch[0])) || pitch[0] == '-';
            int key = (relative ? base_ + std::stoi(std::string(pitch)) : key_of(pitch)) + shift_;
            // Legato notes end a tick early, so that the next note of the line never overlaps.
            note(ch, t, g >= 1.0 ? len - 1 : std::max<uint32_t>(held, 30), key, vel);
        }
        t += len;
    }
    return t;
}

uint32_t Song::riff(int ch, uint32_t t, int base, std::string_view notes, int velocity, double gate) {
    base_ = base;
    t = line(ch, t, notes, velocity, gate);
    base_ = 0;
    return t;
}

void Song::hits(int ch, uint32_t t, std::string_view steps, std::string_view keys, int velocity, uint32_t step,
                double gate) {
    for (size_t i = 0; i < steps.size(); ++i) {
        char c = steps[i];
        if (c != 'X' && c != 'x' && c != 'o') continue;
        size_t n = 1;
        while (i + n < steps.size() && steps[i + n] == '-') ++n;
        int vel = c == 'X' ? velocity + 18 : c == 'x' ? velocity : velocity * 6 / 10;
        chord(ch, t + static_cast<uint32_t>(i) * step, static_cast<uint32_t>(static_cast<double>(n * step) * gate), keys, vel);
    }
}

void Song::chord(int ch, uint32_t t, uint32_t len, std::string_view keys, int velocity) {
    size_t pos = 0;
    while (pos < keys.size()) {
        size_t stop = keys.find(' ', pos);
        if (stop == std::string_view::npos) stop = keys.size();
        if (stop > pos) note(ch, t, len, key_of(keys.substr(pos, stop - pos)) + shift_, velocity);
        pos = stop + 1;
    }
}

void Song::drums(uint32_t t, int key, std::string_view steps, uint32_t step, int scale) {
    for (char c : steps) {
        int vel = c == 'X' ? 120 : c == 'x' ? 96 : c == 'o' ? 62 : 0;
        if (vel) note(kDrums, t, step / 2, key, vel * scale / 100);
        t += step;
    }
}

midi::SmfFile Song::file() const {
    midi::SmfFile f;
    f.format = 1;
    f.division = Q;
    f.tracks.push_back(conductor_);
    for (const auto& [ch, tr] : tracks_) f.tracks.push_back(tr);
    uint32_t end = end_;
    for (auto& tr : f.tracks) {
        sort_events(tr);
        if (!tr.events.empty()) end = std::max(end, tr.events.back().time);
    }
    for (auto& tr : f.tracks) tr.end_time = end;
    return f;
}

}  // namespace demo
