// Instrument register bytes and the 28-value timbre that the tune's timbre event carries.
#pragma once
#include <array>
#include <cstdint>

namespace midi {

// The bytes one operator's registers take: 0x20 (AM, vibrato, sustain, key scale rate, multiple),
// 0x40 (key scale level, total level), 0x60 (attack, decay), 0x80 (sustain level, release) and
// 0xE0 (wave select).
struct OperatorRegs {
    uint8_t r20 = 0, r40 = 0, r60 = 0, r80 = 0, rE0 = 0;
    bool operator==(const OperatorRegs&) const = default;
};

// A two-operator voice as register bytes: modulator, carrier, and the channel's 0xC0 byte
// (feedback in bits 3..1, connection in bit 0: 1 = additive).
struct FmPatch {
    OperatorRegs mod, car;
    uint8_t rC0 = 0;
    bool operator==(const FmPatch&) const = default;
};

using Timbre = std::array<uint8_t, 28>;

// Register bytes to timbre values. Each operator gives 13 values, in this order (bits of the
// register byte they come from):
//   0 KSL   = 0x40 bits 7-6      5 EG  = 0x20 bit 5        10 VIB = 0x20 bit 6
//   1 MULTI = 0x20 bits 3-0      6 DR  = 0x60 bits 3-0     11 KSR = 0x20 bit 4
//   2 FB    = 0xC0 bits 3-1      7 RR  = 0x80 bits 3-0     12 FM  = 1 - (0xC0 bit 0)
//   3 AR    = 0x60 bits 7-4      8 TL  = 0x40 bits 5-0
//   4 SL    = 0x80 bits 7-4      9 AM  = 0x20 bit 7
// Values 0-12 are the modulator's, 13-25 the carrier's, 26 and 27 the two wave selects (0xE0 bits
// 1-0). The driver takes feedback and connection from the modulator only; the carrier gets the
// same two values so that a timbre reads the same from either half.
Timbre timbre_from_patch(const FmPatch& patch);

// The inverse, for showing and checking timbres found in tunes.
FmPatch patch_from_timbre(const Timbre& timbre);

// A single-operator timbre for the percussive voices that have one slot: the driver loads only
// the first half of their timbre, so op's parameters go there (feedback and connection from rC0).
Timbre single_operator_timbre(const OperatorRegs& op, uint8_t rC0);

}  // namespace midi
