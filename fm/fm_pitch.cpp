// Notes and pitch: the frequency computation, key-on through register 0xB0 for melodic voices and
// through the drum bits of register 0xBD for percussive voices.
#include "fm/fm_driver.h"

namespace fm {

namespace {
constexpr std::uint16_t kBassDrum = 6;
constexpr std::uint16_t kSnareDrum = 7;
constexpr std::uint16_t kTomTom = 8;
constexpr std::uint16_t kHiHat = 10;
constexpr std::uint8_t kKeyOn = 0x20;
constexpr std::uint16_t kBendMax = 0x3FFF;
constexpr std::int16_t kPitchMax = 0x5FF;  // driver note 95 plus 15/16

constexpr std::int16_t s16(unsigned v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
constexpr std::uint8_t low8(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

bool FmDriver::melodic_path(std::uint16_t voice) const {
    return (PERCMODE == 0 && voice < kMelodicVoiceCount) || voice < kBassDrum;
}

bool FmDriver::percussive_path(std::uint16_t voice) const {
    return PERCMODE != 0 && voice >= kBassDrum && voice <= kHiHat;
}

void FmDriver::NOTEON(std::uint16_t voice, std::uint16_t note) {
    const std::int16_t shifted = s16(note - 12u);
    const std::uint8_t n = shifted < 0 ? 0 : low8(static_cast<unsigned>(shifted));
    if (melodic_path(voice)) {
        VOICENOTE[voice] = n;
        VOICEKEYON[voice] = kKeyOn;
        UPDATEFNUMS(voice);
        return;
    }
    if (!percussive_path(voice)) return;
    if (voice == kBassDrum) {
        VOICENOTE[kBassDrum] = n;
        UPDATEFNUMS(kBassDrum);
    } else if (voice == kTomTom && n != VOICENOTE[kTomTom]) {
        // Channel 8 (tom-tom, top cymbal) to the note, channel 7 (snare, hi-hat) a fifth higher.
        VOICENOTE[kTomTom] = n;
        VOICENOTE[kSnareDrum] = low8(n + 7u);
        UPDATEFNUMS(kTomTom);
        UPDATEFNUMS(kSnareDrum);
    }
    PERCBITS = static_cast<std::uint8_t>(PERCBITS | PERCMASK[voice - kBassDrum]);
    SNDSAMVIBRHYTHM();
}

void FmDriver::NOTEOFF(std::uint16_t voice) {
    if (melodic_path(voice)) {
        VOICEKEYON[voice] = 0;
        VOICEB0[voice] = static_cast<std::uint8_t>(VOICEB0[voice] & 0xDF);
        SNDOUTPUT(low8(0xB0u + voice), VOICEB0[voice]);
        return;
    }
    if (!percussive_path(voice)) return;
    PERCBITS = static_cast<std::uint8_t>(PERCBITS & ~PERCMASK[voice - kBassDrum]);
    SNDSAMVIBRHYTHM();
}

void FmDriver::SETVOICEPITCH(std::uint16_t voice, std::uint16_t bend) {
    const bool accepted = PERCMODE ? voice <= kBassDrum : voice < kMelodicVoiceCount;
    if (!accepted) return;
    VOICEBEND[voice] = bend > kBendMax ? kBendMax : bend;
    UPDATEFNUMS(voice);
}

void FmDriver::SETPITCHRANGE(std::uint16_t range) {
    if (range > 12) range = 12;
    if (range < 1) range = 1;
    PITCHRANGE = range;
}

void FmDriver::UPDATEFNUMS(std::uint16_t voice) {
    if (voice >= kMelodicVoiceCount) return;
    VOICEB0[voice] = SETFREQ(voice, VOICENOTE[voice], VOICEBEND[voice], VOICEKEYON[voice]);
}

std::uint8_t FmDriver::SETFREQ(std::uint16_t voice, std::uint16_t note, std::uint16_t bend, std::uint16_t keyOn) {
    if (voice >= kMelodicVoiceCount) return 0;
    // 16-bit two's-complement arithmetic throughout, wrapping like the registers it models.
    const auto scaled = static_cast<std::uint16_t>((std::uint32_t{bend} * CHANFREQ[voice]) >> 8);
    const std::int16_t d = s16(scaled - 0x2000u);
    const std::int16_t offset = s16(static_cast<unsigned>((d >> 5) * PITCHRANGE));  // 1/256 semitone
    std::int16_t x = s16(static_cast<unsigned>(offset) + note * 256u);
    x = static_cast<std::int16_t>(s16(static_cast<unsigned>(x) + 8u) >> 4);  // nearest sixteenth, halves up
    if (x < 0) x = 0;
    if (x >= kPitchMax) x = kPitchMax;

    const auto n = static_cast<std::size_t>(x >> 4);
    const int octave = NOTEOCTAVE[n];
    const int semitone = NOTESEMITONE[n];
    int e = FNUMTABLE[static_cast<std::size_t>(semitone * 16 + (x & 0x0F))];
    // A negative entry is already halved for the note's own block.
    int block = e < 0 ? octave : octave - 1;
    if (block < 0) {
        block = 0;
        e >>= 1;
    }
    SNDOUTPUT(low8(0xA0u + voice), low8(static_cast<unsigned>(e)));
    const std::uint8_t b0 = low8(static_cast<unsigned>(((e >> 8) & 3) + (block << 2)) + keyOn);
    SNDOUTPUT(low8(0xB0u + voice), b0);
    return b0;
}

}  // namespace fm
