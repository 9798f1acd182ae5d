// A tune's own MIDI image played back into a General MIDI file: what the driver does with the
// tune's events (one note per voice, timbres, the percussive voices, its volume and bend range)
// written as events that any General MIDI player understands the same way.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "midi/bank.h"
#include "midi/smf.h"

namespace midi {

// The program of a timbre that no instrument of the bank is near (0: Acoustic Grand Piano, the
// first program), and how far (builder::sound_distance) a timbre may be from an instrument's
// sound and still take its program or drum.
inline constexpr int kGmDefaultProgram = 0;
inline constexpr int kGmNearestSound = 24;

struct GmExportReport {
    int notes = 0;               // note-ons written
    int drum_notes = 0;          // ... of them on the drum channel
    int program_changes = 0;
    int sounds_by_default = 0;   // timbres played with the default program or drum, nothing being near
    int second_voices = 0;       // notes of double-voice programs' second voices, left out
};

struct GmExport {
    SmfFile file;
    std::vector<uint8_t> bytes;  // file, written
    GmExportReport report;
};

// The tune as its image holds it (build_tune's file, or read_smf of a tune image), with the bank
// whose instruments name its timbres. Throws SmfError when the result cannot be written.
GmExport gm_from_tune(const SmfFile& tune, const Bank& bank);

namespace gm {

// The note-on velocity that the builder turns into this driver volume (builder::loudness at full
// channel volume and expression), else into the nearest volume it can give.
uint8_t velocity_for(int driver_volume);
// The expression (CC 11) that brings a note of this velocity to a new driver volume.
uint8_t expression_for(int velocity, int driver_volume);

// The General MIDI drum that a percussive voice (6 to 10) plays when no drum of the bank is near:
// bass drum, snare, a tom by the note it is played at, crash cymbal, closed hi-hat.
int default_drum(int voice, int played_note);

}  // namespace gm
}  // namespace midi
