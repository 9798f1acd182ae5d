// A small score writer for the demo tunes: a format-1 MIDI file with a conductor track (name,
// tempo) and one track per channel, notes written in a compact text notation, drum patterns as
// step strings, and the patch each part plays (written out as the demo's bank).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "midi/smf.h"
#include "midi/timbre.h"

namespace demo {

constexpr uint32_t Q = 480;  // ticks per quarter note
constexpr int kDrums = 9;    // the General MIDI drum channel

// A sound of the demo's bank, on a General MIDI program whose family it belongs to (so that the
// tune still sounds sensible with any other bank).
struct Patch {
    int program;
    const char* name;
    midi::FmPatch fm;
};

class Song {
public:
    Song(std::string title, double bpm, int beats_per_bar = 4);

    uint32_t bar(double b) const { return static_cast<uint32_t>(b * beats_ * Q); }
    uint32_t beat(double b) const { return static_cast<uint32_t>(b * Q); }

    void tempo(uint32_t t, double bpm);
    // A gradual tempo change from the current tempo to bpm over [t, t + len), in steps.
    void ritardando(uint32_t t, uint32_t len, double from_bpm, double to_bpm, int steps = 8);
    void instrument(int ch, uint32_t t, const Patch& p);
    void note(int ch, uint32_t t, uint32_t len, int key, int velocity);
    void cc(int ch, uint32_t t, int number, int value);
    void bend_range(int ch, int semitones);
    // Pitch bend in semitones against the channel's range.
    void bend(int ch, uint32_t t, double semitones);
    // A bend that moves from one offset to another over len ticks (ease in and out).
    void glide(int ch, uint32_t t, uint32_t len, double from, double to, uint32_t step = Q / 16);
    // Vibrato by pitch bend around centre, fading in after delay, back on centre at t + len.
    void vibrato(int ch, uint32_t t, uint32_t len, uint32_t delay, double depth, double cycles_per_beat,
                 uint32_t step = Q / 16, double centre = 0);
    // A swell of expression (CC 11) from one value to another.
    void swell(int ch, uint32_t t, uint32_t len, int from, int to, int steps = 8);

    // Notes in sequence from t; returns the time after the last. Tokens, space separated:
    //   c5:4  pitch (letter, # or b, octave; middle C is c4) and length (1 2 4 8 16 32, a dot
    //         adds half, t makes it a triplet, + joins lengths: c5:2+8); the length carries on
    //   r:8   a rest;   |  a bar line (ignored);   v90  the velocity from here on
    //   suffixes after the length: > accent, ' staccato, - held for the full length
    uint32_t line(int ch, uint32_t t, std::string_view notes, int velocity, double gate = 0.9);
    // Notes sounding together, e.g. chord(ch, t, len, "e4 g4 c5", 70).
    void chord(int ch, uint32_t t, uint32_t len, std::string_view keys, int velocity);
    // The same with pitches relative to base, written as semitone numbers ("0:8 7:16 -5:16").
    uint32_t riff(int ch, uint32_t t, int base, std::string_view notes, int velocity, double gate = 0.9);
    // A rhythm of chords, one character a step: X accented, x normal, o soft, - holds the hit
    // before, . rest.
    void hits(int ch, uint32_t t, std::string_view steps, std::string_view keys, int velocity,
              uint32_t step = Q / 4, double gate = 0.8);
    // A drum pattern: one character a step (X accent, x normal, o soft, . rest).
    void drums(uint32_t t, int key, std::string_view steps, uint32_t step = Q / 4, int scale = 100);

    // Semitones added to the written keys of line, riff and chord from now on.
    void transpose(int semitones) { shift_ = semitones; }
    int transpose_of() const { return shift_; }

    void end(uint32_t t) { end_ = t; }
    midi::SmfFile file() const;
    const std::vector<Patch>& patches() const { return patches_; }
    const std::string& title() const { return title_; }

private:
    midi::SmfTrack& track(int ch);
    void ev(int ch, uint32_t t, int status, std::vector<uint8_t> data);

    std::string title_;
    int beats_;
    std::map<int, int> range_;  // channel -> bend range
    midi::SmfTrack conductor_;
    std::map<int, midi::SmfTrack> tracks_;
    std::vector<Patch> patches_;
    uint32_t end_ = 0;
    int base_ = 0;
    int shift_ = 0;
};

// Parses one pitch ("c#4", "bb3"); throws std::invalid_argument on anything else.
int key_of(std::string_view pitch);

// The tunes in the block's order, with the file name each is written under.
struct Tune {
    const char* file;
    Song song;
};
std::vector<Tune> all_tunes();

// The demo's bank: every part's patch by program. Throws std::logic_error when two tunes put
// different patches on one program.
std::map<int, Patch> demo_patches(const std::vector<Tune>& tunes);

Song groove();
Song greensleeves();
Song slide_blues();
Song ode_variations();
Song night_loop();

}  // namespace demo
