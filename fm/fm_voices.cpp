// Voice-level operations besides notes: timbres, volume, the melodic and percussive modes, and
// the cold and warm initialisation of chip and state.
#include "fm/fm_driver.h"

namespace fm {

namespace {
constexpr std::uint8_t kFirstClearedRegister = 0x01;
constexpr std::uint8_t kLastClearedRegister = 0xF5;
constexpr std::uint16_t kBendCentre = 0x2000;
constexpr std::uint8_t kVolumeMax = 0x7F;
// Drum channels after a switch into percussive mode: channel 7 a fifth above channel 8.
constexpr std::uint8_t kTomTomNote = 24;
constexpr std::uint8_t kSnareNote = 31;

constexpr std::uint8_t low8(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

SlotPair FmDriver::voice_slots(std::uint16_t voice) const {
    if (PERCMODE) return voice < VOICESLOTPERC.size() ? VOICESLOTPERC[voice] : SlotPair{kNoSlot, kNoSlot};
    return voice < VOICESLOTMELO.size() ? VOICESLOTMELO[voice] : SlotPair{kNoSlot, kNoSlot};
}

void FmDriver::SETVOICETIMBRE(std::uint16_t voice, const std::uint16_t* timbre) {
    if (voice >= VOICECOUNT) return;
    const SlotPair slots = voice_slots(voice);
    if (slots[0] == kNoSlot) return;
    SETSLOTPARAM(slots[0], timbre, timbre[26]);
    if (slots[1] != kNoSlot) SETSLOTPARAM(slots[1], timbre + 13, timbre[27]);
}

void FmDriver::SETVOICEVOLUME(std::uint16_t voice, std::uint16_t volume) {
    if (voice >= VOICECOUNT || voice >= VOICEVOL.size()) return;
    VOICEVOL[voice] = volume > kVolumeMax ? kVolumeMax : low8(volume);
    const SlotPair slots = voice_slots(voice);
    if (slots[0] == kNoSlot) return;
    SNDSKSLLEVEL(slots[0]);
    if (slots[1] != kNoSlot) SNDSKSLLEVEL(slots[1]);
}

bool FmDriver::SOUNDCOLDINIT(std::uint16_t port) {
    SNDPORT = port;
    const bool found = BOARDINSTALLED();
    SOUNDWARMINIT();
    return found;
}

void FmDriver::SOUNDWARMINIT() {
    for (unsigned reg = kFirstClearedRegister; reg <= kLastClearedRegister; ++reg) SNDOUTPUT(low8(reg), 0);
    SNDOUTPUT(0x04, 0x06);
    VOICEBEND.fill(kBendCentre);
    VOICEKEYON.fill(0);
    VOICENOTE.fill(0);
    VOICEVOL.fill(kVolumeMax);
    SETINITMODE(0);
    SETGPARAM(0, 0, 0);
    SETPITCHRANGE(1);
    SETWAVESEL(1);
}

void FmDriver::SETMODE(std::uint16_t mode) {
    PERCMODE = low8(mode);
    VOICECOUNT = PERCMODE ? kVoiceCount : kMelodicVoiceCount;
    SNDSAMVIBRHYTHM();
}

void FmDriver::SETINITMODE(std::uint16_t mode) {
    if (mode != 0) {
        VOICENOTE[8] = kTomTomNote;
        VOICEBEND[8] = kBendCentre;
        UPDATEFNUMS(8);
        VOICENOTE[7] = kSnareNote;
        VOICEBEND[7] = kBendCentre;
        UPDATEFNUMS(7);
    }
    PERCMODE = low8(mode);
    VOICECOUNT = PERCMODE ? kVoiceCount : kMelodicVoiceCount;
    PERCBITS = 0;
    INITSLOTPARAMS();
    SNDSAMVIBRHYTHM();
}

void FmDriver::INITSLOTPARAMS() {
    for (std::uint16_t slot = 0; slot < kSlotCount; ++slot) {
        const SlotParams& set = SLOTCARRIER[slot] == 1 ? PARAMMELOCAR : PARAMMELOMOD;
        SETCHARSLOTPARAM(slot, set.data(), 0);
    }
    if (!PERCMODE) return;
    SETCHARSLOTPARAM(12, PARAMBDMOD.data(), 0);
    SETCHARSLOTPARAM(15, PARAMBDCAR.data(), 0);
    SETCHARSLOTPARAM(16, PARAMSD.data(), 0);
    SETCHARSLOTPARAM(14, PARAMTOM.data(), 0);
    SETCHARSLOTPARAM(17, PARAMCYM.data(), 0);
    SETCHARSLOTPARAM(13, PARAMHH.data(), 0);
}

void FmDriver::SETWAVESEL(std::uint8_t enable) {
    WAVESELENABLE = enable ? 0x20 : 0x00;
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) SNDOUTPUT(low8(0xE0u + SLOTOFFSET[slot]), 0);
    SNDOUTPUT(0x01, WAVESELENABLE);
}

}  // namespace fm
