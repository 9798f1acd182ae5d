// The FM voice driver: numbered voices over the YM3812's 18 operators and 9 channels.
//
// How to use it (music driver and tools):
//   fm::FmDriver fm{port_io};              // any pc::PortIo (the port bus); state holds load values
//   bool found = fm.SOUNDCOLDINIT(0x388);  // detection, then the warm start (runs either way)
//   fm.SETVOICETIMBRE(v, timbre);          // timbre: 28 words (13 modulator, 13 carrier, 2 waves)
//   fm.SETVOICEVOLUME(v, 0..127);  fm.SETMODE(0 or 1);  fm.SETPITCHRANGE(1..12);
//   fm.NOTEON(v, midi_note);  fm.NOTEOFF(v);  fm.SETVOICEPITCH(v, 0..0x3FFF);
//   fm.CHANVOL[v] = x;  fm.CHANFREQ[v] = f;  // requests 6 and 7 write these tables directly
//   fm.VOICECOUNT, fm.PERCMODE              // read to validate voice numbers (9 or 11 voices)
// Every operation takes 16-bit arguments, never fails and ignores or clamps what is out of
// range; only SOUNDCOLDINIT and BOARDINSTALLED report a result. All state is in this one object,
// in fixed tables, and nothing allocates. Every chip write goes through SNDOUTPUT, which does the
// address/data protocol with status reads as delays, so the object must not be shared between
// callers that could interleave (the music driver serialises its requests).
#pragma once
#include <array>
#include <cstdint>

#include "fm/fm_tables.h"
#include "pc/port_io.h"

namespace fm {

using Timbre = std::array<std::uint16_t, kTimbreWords>;

class FmDriver {
public:
    explicit FmDriver(pc::PortIo& io) : io_(io) {}
    FmDriver(const FmDriver&) = delete;
    FmDriver& operator=(const FmDriver&) = delete;

    // ---- Register access, detection and the global registers 0x08 / 0xBD ----
    void SNDOUTPUT(std::uint8_t reg, std::uint8_t value);
    std::uint8_t SNDINPUT();
    bool BOARDINSTALLED();
    void SETGPARAM(std::uint16_t amDepth, std::uint16_t vibDepth, std::uint16_t noteSel);
    void SNDSNOTESEL();
    void SNDSAMVIBRHYTHM();

    // ---- Operator slots (slot 0..17; larger slot numbers are ignored) ----
    void SETSLOTPARAM(std::uint16_t slot, const std::uint16_t* params /*13 words*/, std::uint16_t wave);
    void SETCHARSLOTPARAM(std::uint16_t slot, const std::uint8_t* params /*13 bytes*/, std::uint16_t wave);
    void SETASLOTPARAM(std::uint16_t slot, std::uint16_t number, std::uint16_t value);
    void SNDSETALLPRM(std::uint16_t slot);
    void SNDSETPRM(std::uint16_t slot, std::uint16_t number);
    void SNDSKSLLEVEL(std::uint16_t slot);
    void SNDSAVEK(std::uint16_t slot);
    void SNDSATTDECAY(std::uint16_t slot);
    void SNDSSUSRELEASE(std::uint16_t slot);
    void SNDSFEEDFM(std::uint16_t slot);
    void SNDWAVESELECT(std::uint16_t slot);

    // ---- Pitch and notes ----
    void NOTEON(std::uint16_t voice, std::uint16_t note);
    void NOTEOFF(std::uint16_t voice);
    void SETVOICEPITCH(std::uint16_t voice, std::uint16_t bend);
    void SETPITCHRANGE(std::uint16_t range);
    void UPDATEFNUMS(std::uint16_t voice);
    // Writes 0xA0 + voice and 0xB0 + voice (voice 0..8) and returns the 0xB0 value.
    std::uint8_t SETFREQ(std::uint16_t voice, std::uint16_t note, std::uint16_t bend, std::uint16_t keyOn);

    // ---- Timbres, volume, modes and initialisation ----
    void SETVOICETIMBRE(std::uint16_t voice, const std::uint16_t* timbre /*28 words*/);
    void SETVOICETIMBRE(std::uint16_t voice, const Timbre& timbre) { SETVOICETIMBRE(voice, timbre.data()); }
    void SETVOICEVOLUME(std::uint16_t voice, std::uint16_t volume);
    bool SOUNDCOLDINIT(std::uint16_t port);
    void SOUNDWARMINIT();
    void SETMODE(std::uint16_t mode);
    void SETINITMODE(std::uint16_t mode);
    void INITSLOTPARAMS();
    void SETWAVESEL(std::uint8_t enable);

    // ---- State (values at load; SOUNDWARMINIT brings them to their working values) ----
    std::uint16_t SNDPORT = 0;
    std::uint16_t PITCHRANGE = 0;
    std::array<std::uint16_t, kMelodicVoiceCount> VOICEBEND{};
    std::uint16_t VOICECOUNT = 0;
    std::array<std::uint16_t, kLoadedParamCount> PARAMSCRATCH{};
    std::uint8_t WAVESELENABLE = 0;
    std::uint8_t PERCBITS = 0;
    std::array<std::uint8_t, kMelodicVoiceCount> VOICENOTE{};
    std::array<std::uint8_t, kMelodicVoiceCount> VOICEKEYON{};
    std::array<std::uint8_t, kMelodicVoiceCount> VOICEB0{};
    std::array<std::uint8_t, kVoiceCount> VOICEVOL{};
    std::array<SlotParams, kSlotCount> SLOTPARAM{};
    std::uint8_t AMDEPTH = 0;
    std::uint8_t VIBDEPTH = 0;
    std::uint8_t NOTESEL = 0;
    std::uint8_t PERCMODE = 0;
    // Written by the music driver (requests 6 and 7); kept across every initialisation.
    std::array<std::uint8_t, kVoiceCount> CHANVOL = detail::filled<std::uint8_t, kVoiceCount>(0x80);
    std::array<std::uint16_t, kVoiceCount> CHANFREQ = detail::filled<std::uint16_t, kVoiceCount>(0x0100);

private:
    // The slot pair of a voice in the mode now in force.
    SlotPair voice_slots(std::uint16_t voice) const;
    bool melodic_path(std::uint16_t voice) const;
    bool percussive_path(std::uint16_t voice) const;

    pc::PortIo& io_;
};

}  // namespace fm
