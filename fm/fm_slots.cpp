// Operator slots: the parameter loaders and the six writers that compose one register of a slot
// from its stored parameters (the level writer also folds in voice and channel volume).
#include "fm/fm_driver.h"

namespace fm {

namespace {
constexpr std::uint8_t low8(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
constexpr bool valid_slot(std::uint16_t slot) { return slot < kSlotCount; }
}  // namespace

void FmDriver::SETSLOTPARAM(std::uint16_t slot, const std::uint16_t* params, std::uint16_t wave) {
    if (!valid_slot(slot)) return;
    SlotParams& p = SLOTPARAM[slot];
    for (std::size_t i = 0; i < kLoadedParamCount; ++i) p[i] = low8(params[i]);
    p[param::WAVE] = low8(wave & 3u);
    SNDSETALLPRM(slot);
}

void FmDriver::SETCHARSLOTPARAM(std::uint16_t slot, const std::uint8_t* params, std::uint16_t wave) {
    for (std::size_t i = 0; i < kLoadedParamCount; ++i) PARAMSCRATCH[i] = params[i];
    SETSLOTPARAM(slot, PARAMSCRATCH.data(), wave);
}

void FmDriver::SETASLOTPARAM(std::uint16_t slot, std::uint16_t number, std::uint16_t value) {
    if (!valid_slot(slot)) return;
    const std::uint8_t v = low8(value);
    // Numbers 14..17 name the global flags, which no slot row holds.
    switch (number) {
    case param::AMDEPTH: AMDEPTH = v; break;
    case param::VIBDEPTH: VIBDEPTH = v; break;
    case param::NOTESEL: NOTESEL = v; break;
    case param::PERCMODE: PERCMODE = v; break;
    default:
        if (number >= kSlotParamCount) return;
        SLOTPARAM[slot][number] = v;
        break;
    }
    SNDSETPRM(slot, number);
}

void FmDriver::SNDSETALLPRM(std::uint16_t slot) {
    if (!valid_slot(slot)) return;
    SNDSAMVIBRHYTHM();
    SNDSNOTESEL();
    SNDSKSLLEVEL(slot);
    SNDSFEEDFM(slot);
    SNDSATTDECAY(slot);
    SNDSSUSRELEASE(slot);
    SNDSAVEK(slot);
    SNDWAVESELECT(slot);
}

void FmDriver::SNDSETPRM(std::uint16_t slot, std::uint16_t number) {
    if (!valid_slot(slot)) return;
    switch (number) {
    case param::AMDEPTH:
    case param::VIBDEPTH:
    case param::PERCMODE: SNDSAMVIBRHYTHM(); break;
    case param::NOTESEL: SNDSNOTESEL(); break;
    case param::KSL:
    case param::TL: SNDSKSLLEVEL(slot); break;
    case param::FB:
    case param::FM: SNDSFEEDFM(slot); break;
    case param::AR:
    case param::DR: SNDSATTDECAY(slot); break;
    case param::SL:
    case param::RR: SNDSSUSRELEASE(slot); break;
    case param::MULTI:
    case param::EG:
    case param::AM:
    case param::VIB:
    case param::KSR: SNDSAVEK(slot); break;
    case param::WAVE: SNDWAVESELECT(slot); break;
    default: break;
    }
}

void FmDriver::SNDSKSLLEVEL(std::uint16_t slot) {
    if (!valid_slot(slot)) return;
    const SlotParams& p = SLOTPARAM[slot];
    const unsigned voice = PERCMODE ? SLOTVOICEPERC[slot] : SLOTVOICEMELO[slot];
    unsigned level = 63u - (p[param::TL] & 0x3Fu);
    // Heard on its own: a carrier, an additive modulator, or a single-slot drum.
    const bool audible = SLOTCARRIER[slot] == 1 || p[param::FM] == 0 || (PERCMODE && voice > 6);
    if (audible) level = (level * VOICEVOL[voice] + 0x40u) >> 7;
    level = ((level * CHANVOL[voice]) & 0xFFFFu) >> 7;
    if (level > 63) level = 63;
    SNDOUTPUT(low8(0x40u + SLOTOFFSET[slot]), low8((63u - level) | (p[param::KSL] << 6)));
}

void FmDriver::SNDSAVEK(std::uint16_t slot) {
    if (!valid_slot(slot)) return;
    const SlotParams& p = SLOTPARAM[slot];
    unsigned value = p[param::MULTI] & 0x0Fu;
    if (p[param::AM]) value += 0x80;
    if (p[param::VIB]) value += 0x40;
    if (p[param::EG]) value += 0x20;
    if (p[param::KSR]) value += 0x10;
    SNDOUTPUT(low8(0x20u + SLOTOFFSET[slot]), low8(value));
}

void FmDriver::SNDSATTDECAY(std::uint16_t slot) {
    if (!valid_slot(slot)) return;
    const SlotParams& p = SLOTPARAM[slot];
    SNDOUTPUT(low8(0x60u + SLOTOFFSET[slot]), low8((p[param::AR] << 4) | (p[param::DR] & 0x0Fu)));
}

void FmDriver::SNDSSUSRELEASE(std::uint16_t slot) {
    if (!valid_slot(slot)) return;
    const SlotParams& p = SLOTPARAM[slot];
    SNDOUTPUT(low8(0x80u + SLOTOFFSET[slot]), low8((p[param::SL] << 4) | (p[param::RR] & 0x0Fu)));
}

void FmDriver::SNDSFEEDFM(std::uint16_t slot) {
    if (!valid_slot(slot) || SLOTCARRIER[slot] == 1) return;
    const SlotParams& p = SLOTPARAM[slot];
    // Feedback is not masked: values above 7 spill into the upper bits, as the chip gets them.
    unsigned value = static_cast<unsigned>(p[param::FB]) << 1;
    if (p[param::FM] == 0) value += 1;
    SNDOUTPUT(low8(0xC0u + SLOTVOICEMELO[slot]), low8(value));
}

void FmDriver::SNDWAVESELECT(std::uint16_t slot) {
    if (!valid_slot(slot)) return;
    const unsigned value = WAVESELENABLE ? (SLOTPARAM[slot][param::WAVE] & 3u) : 0u;
    SNDOUTPUT(low8(0xE0u + SLOTOFFSET[slot]), low8(value));
}

}  // namespace fm
