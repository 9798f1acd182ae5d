// Turning an ordinary MIDI file into a tune that the FM music driver plays as the file sounds.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "midi/bank.h"
#include "midi/smf.h"

namespace formats {

enum class VoiceMode { melodic, percussive, automatic };

// The sounding note that gives way when a new note finds every voice busy: the oldest note of
// the new note's channel (else the oldest of all), or the note that the input would hold the
// longest from now, which needs fewer cuts in all but may take a voice from another part.
enum class CutChoice { oldest, longest };

struct BuildOptions {
    VoiceMode mode = VoiceMode::automatic;
    const Bank* bank = nullptr;  // the built-in bank when null
    // The input's events from this tick on are left out, and the notes still sounding end
    // there: for a tune too long for a block.
    std::optional<uint32_t> stop_at;
    CutChoice cut = CutChoice::oldest;
};

struct BuildReport {
    bool passthrough = false;   // the input already was a tune for the driver; kept as it was
    bool percussive = false;
    int voices_used = 0;
    int notes = 0;
    int notes_cut = 0;          // sounding notes ended early for want of a voice
    int pedal_notes_shortened = 0;
    int timbre_events = 0;
    uint16_t division_in = 0, division_out = 0;
    uint8_t bend_range = 2;
    uint32_t input_end = 0;             // the input's length in ticks
    std::optional<double> stopped_at_s; // where a stopped tune ends, and the whole input's length
    double length_s = 0;
    std::map<std::string, int> dropped;  // why -> how many input events
    std::vector<std::string> warnings;
};

struct BuiltTune {
    SmfFile file;                // what the image is written from
    std::vector<uint8_t> image;  // the tune's MIDI image
    BuildReport report;
};

BuiltTune build_tune(const SmfFile& input, const BuildOptions& options);

// The pieces, for the tests.
namespace builder {

// Note-on velocity for the driver from velocity, channel volume (CC 7) and expression (CC 11):
// the file's loudness in decibels mapped onto the driver's linear attenuation steps, never below
// an audible floor for a nonzero product.
uint8_t loudness(int velocity, int volume, int expression);

// The percussive voice (6 bass drum, 7 snare, 8 tom-tom, 9 cymbal, 10 hi-hat) for a drum note.
int percussive_voice(int drum_note);

// The driver's tick factor: one MIDI tick in timer clocks.
uint32_t tick_factor(uint32_t tempo, uint32_t division);

// The output division: the input's when every tempo gives a tick factor that is precise (256 or
// more) and fits 16 bits, else the nearest one that does.
uint16_t choose_division(uint16_t division, const std::vector<uint32_t>& tempos);

// How long after its key-on a note of patch stops mattering to the voice allocation (in
// microseconds): the time by which every operator that is heard has either reached its sustain
// level in a patch that does not sustain (its envelope goes on at the release rate then, key
// held or not) or decayed 48 dB. Nothing for a note that holds its level while its key is held.
std::optional<double> self_release_us(const FmPatch& patch);

// Lines of the per-tune report.
std::vector<std::string> report_lines(const BuildReport& report);

}  // namespace builder
}  // namespace formats
