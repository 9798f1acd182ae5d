// Turning an ordinary MIDI file into a tune that the FM music driver plays as the file sounds.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "midi/bank.h"
#include "midi/smf.h"

namespace midi {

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
    // In percussive mode, drums that share a drum voice play one sound when their sounds differ
    // by at most this much (builder::sound_distance); 0 merges only equal sounds, and
    // kMergeAll gives each drum voice, in each stretch of kStretchBeats, the one sound that
    // serves most of its notes there.
    int drum_merge = kMergeLittle;
    static constexpr int kMergeNone = 0, kMergeLittle = 6, kMergeHarder = 16, kMergeAll = 1'000'000;
    // Channels left out altogether (a way to fit a tune that does not fit whole).
    std::vector<int> dropped_channels;
    bool second_voices = true;
    // A note that finds every voice keyed on in its own driver tick waits up to this many ticks
    // for one, sounding late rather than not at all (0: it is cut).
    uint32_t late_ticks = 0;  // a double-voice instrument takes a free voice for its second
    // Neighbouring tracks merged where that saves bytes; off, one track per voice (the first
    // holding the tune's settings), a bound on the size that is quicker to reach.
    bool fewest_tracks = true;
    // Ways to fit a tune with fewer timbre events, which come from sounds taking turns on the
    // voices: melodic sounds that differ by at most melodic_merge play as one (0: none); and the
    // voice budget, which gives each stretch of the tune (kStretchBeats of the input's beats)
    // flagged in budget_stretches at most as many melodic sounds as voices (its least used ones
    // played with the nearest kept) and each sound voices of its own for the stretch (a note
    // that finds its sound's voices busy cuts one of them; double-voice instruments play their
    // first voice alone).
    int melodic_merge = 0;
    std::vector<bool> budget_stretches;
    static constexpr uint32_t kStretchBeats = 16;
};

struct BuildReport {
    bool passthrough = false;   // the input already was a tune for the driver; kept as it was
    bool percussive = false;
    int voices_used = 0;
    int notes = 0;              // note-ons of the input, up to the stop
    int notes_played = 0;       // those that sound, for a driver tick at least (drums without a sound,
                                // left-out channels and notes that find no voice in their tick do not)
    int notes_cut = 0;          // sounding notes ended early for want of a voice, and notes not played for want of one
    // How far from its time in the input a note-on is dispatched, the largest and the mean over
    // the notes played: worked out by the driver's own clock over the tune's image.
    double timing_error_max_ms = 0, timing_error_mean_ms = 0;
    int drums_substituted = 0;  // drum notes the bank has no sound for, played by the nearest drum of their family
    std::map<std::string, int> drum_substitutes;  // "from -> to" -> notes
    std::vector<std::string> drums_merged;        // "drum n (name) plays with the sound of m (name)"
    int sounds_merged = 0;        // melodic sounds played with a near one somewhere (BuildOptions::melodic_merge)
    int second_voices = 0;        // second voices of double-voice instruments played
    int second_voices_missed = 0; // ... not played (no free voice) or given up for a new note
    std::vector<int> channels_dropped;
    int pedal_notes_shortened = 0;
    int timbre_events = 0;
    std::vector<int> timbre_events_by_stretch;  // per stretch of BuildOptions::kStretchBeats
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

// The timbre a percussive voice is given for a drum instrument: the whole patch on the bass
// drum, the carrier alone on the one-slot voices.
Timbre percussive_timbre(int voice, const Instrument& drum);

// The board-specific sequencer event that carries the driver's own requests (timbres, voice
// mode, bend range): its code and payload, and whether an event is one.
SmfEvent board_event(uint32_t t, int code, std::initializer_list<uint8_t> payload);
bool is_board_event(const SmfEvent& e);

// The family of a drum note of the General MIDI kit (and its common extensions).
enum class DrumFamily { kick, snare, tom, hi_hat, cymbal, other };
DrumFamily drum_family(int drum_note);

// The drum of the bank that plays drum_note: itself when the bank has it, else the nearest drum
// of the same family (the lower on a tie); nothing when the bank has no drum of that family.
std::optional<int> bank_drum(const Bank& bank, int drum_note);

// How much two sounds differ to the ear, roughly: weighted differences of the envelope, level,
// frequency multiple, waveform and connection. single: only the first operator is heard (the
// one-slot percussive voices).
int sound_distance(const Timbre& a, const Timbre& b, bool single);

// The driver's tick factor: one MIDI tick in timer clocks.
uint32_t tick_factor(uint32_t tempo, uint32_t division);

// The output division: the input's when every tempo gives a tick factor that is precise (256 or
// more) and no longer than a driver tick (23864), else a multiple or whole part of it that is,
// else the nearest; no longer than a driver tick wins when not both can be had.
uint16_t choose_division(uint16_t division, const std::vector<uint32_t>& tempos);

// How long after its key-on a note of patch stops mattering to the voice allocation (in
// microseconds): the time by which every operator that is heard has either reached its sustain
// level in a patch that does not sustain (its envelope goes on at the release rate then, key
// held or not) or decayed 48 dB. Nothing for a note that holds its level while its key is held.
std::optional<double> self_release_us(const FmPatch& patch);

// Lines of the per-tune report.
std::vector<std::string> report_lines(const BuildReport& report);

}  // namespace builder
}  // namespace midi
