// The FM driver's constant tables: operator slot layout, voice-to-slot maps, drum key bits,
// the default operator sets and the pitch tables. The pitch tables are computed at compile time
// from the frequency-number formula rather than typed in.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace fm {

inline constexpr std::size_t kSlotCount = 18;
inline constexpr std::size_t kVoiceCount = 11;        // voices in percussive mode
inline constexpr std::size_t kMelodicVoiceCount = 9;  // voices with a channel of their own
inline constexpr std::size_t kSlotParamCount = 14;    // parameters 0..13 stored per slot
inline constexpr std::size_t kLoadedParamCount = 13;  // parameters 0..12 handed over by loaders
inline constexpr std::size_t kTimbreWords = 28;
inline constexpr std::uint8_t kNoSlot = 0xFF;

// Parameter numbers of a slot (0..13) and of the four global flags (14..17).
namespace param {
inline constexpr std::uint16_t KSL = 0;
inline constexpr std::uint16_t MULTI = 1;
inline constexpr std::uint16_t FB = 2;
inline constexpr std::uint16_t AR = 3;
inline constexpr std::uint16_t SL = 4;
inline constexpr std::uint16_t EG = 5;
inline constexpr std::uint16_t DR = 6;
inline constexpr std::uint16_t RR = 7;
inline constexpr std::uint16_t TL = 8;
inline constexpr std::uint16_t AM = 9;
inline constexpr std::uint16_t VIB = 10;
inline constexpr std::uint16_t KSR = 11;
inline constexpr std::uint16_t FM = 12;
inline constexpr std::uint16_t WAVE = 13;
inline constexpr std::uint16_t AMDEPTH = 14;
inline constexpr std::uint16_t VIBDEPTH = 15;
inline constexpr std::uint16_t NOTESEL = 16;
inline constexpr std::uint16_t PERCMODE = 17;
}  // namespace param

using SlotParams = std::array<std::uint8_t, kSlotParamCount>;
using SlotPair = std::array<std::uint8_t, 2>;  // (first slot, second slot or kNoSlot)

// Per slot: operator register offset, carrier flag, voice in melodic and in percussive mode.
// SLOTVOICEMELO is also the slot's chip channel in both modes.
inline constexpr std::array<std::uint8_t, kSlotCount> SLOTOFFSET = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
    0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
inline constexpr std::array<std::uint8_t, kSlotCount> SLOTCARRIER = {
    0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
inline constexpr std::array<std::uint8_t, kSlotCount> SLOTVOICEMELO = {
    0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
inline constexpr std::array<std::uint8_t, kSlotCount> SLOTVOICEPERC = {
    0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};

// Per voice: (first slot, second slot). The first slot takes a timbre's modulator half.
inline constexpr std::array<SlotPair, kMelodicVoiceCount> VOICESLOTMELO = {{
    {0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15}, {13, 16}, {14, 17}}};
inline constexpr std::array<SlotPair, kVoiceCount> VOICESLOTPERC = {{
    {0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}, {12, 15},
    {16, kNoSlot}, {14, kNoSlot}, {17, kNoSlot}, {13, kNoSlot}}};

// Key bit in register 0xBD of percussive voices 6..10 (entry voice - 6).
inline constexpr std::array<std::uint8_t, 5> PERCMASK = {0x10, 0x08, 0x04, 0x02, 0x01};

// Default operator sets, parameters 0..13 (the WAVE entry is never read: loads pass wave 0).
//                                          KSL MUL FB AR SL EG DR RR  TL AM VIB KSR FM WAVE
inline constexpr SlotParams PARAMMELOMOD = {1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1, 0};
inline constexpr SlotParams PARAMMELOCAR = {0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0, 0};
inline constexpr SlotParams PARAMBDMOD = {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1, 0};
inline constexpr SlotParams PARAMBDCAR = {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1, 0};
inline constexpr SlotParams PARAMSD = {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0, 0};
inline constexpr SlotParams PARAMTOM = {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0, 0};
inline constexpr SlotParams PARAMCYM = {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0, 0};
inline constexpr SlotParams PARAMHH = {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0, 0};

// ---- Pitch tables ----

namespace detail {

// 2^(k / 192) for k = 0..191 by the exponential series; exact to double precision over [0, ln 2).
constexpr double exp2_of_192ths(int k) {
    constexpr double kLn2 = 0.693147180559945309417232121458;
    const double x = kLn2 * k / 192.0;
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i < 40; ++i) {
        term *= x / i;
        sum += term;
    }
    return sum;
}

constexpr int round_to_int(double v) { return static_cast<int>(v + 0.5); }  // v > 0

// The frequency number of the pitch k/16 semitones above C, in the block one below the note's
// octave; above 1023 it is halved for the note's own block and stored with the sign bit set.
constexpr std::int16_t fnum_entry(int k) {
    const double v = 689.765 * exp2_of_192ths(k);
    const int whole = round_to_int(v);
    if (whole <= 1023) return static_cast<std::int16_t>(whole);
    return static_cast<std::int16_t>(round_to_int(v / 2.0) - 1024);
}

constexpr std::array<std::int16_t, 192> make_fnum_table() {
    std::array<std::int16_t, 192> t{};
    for (int k = 0; k < 192; ++k) t[static_cast<std::size_t>(k)] = fnum_entry(k);
    return t;
}

template <typename T, std::size_t N>
constexpr std::array<T, N> filled(T value) {
    std::array<T, N> a{};
    a.fill(value);
    return a;
}

constexpr std::array<std::uint8_t, 96> make_note_table(bool octave) {
    std::array<std::uint8_t, 96> t{};
    for (int n = 0; n < 96; ++n) t[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(octave ? n / 12 : n % 12);
    return t;
}

}  // namespace detail

// 12 rows (semitones C..B) of 16 columns (sixteenths of a semitone); index semitone * 16 + sixteenth.
inline constexpr std::array<std::int16_t, 192> FNUMTABLE = detail::make_fnum_table();
inline constexpr std::array<std::uint8_t, 96> NOTEOCTAVE = detail::make_note_table(true);
inline constexpr std::array<std::uint8_t, 96> NOTESEMITONE = detail::make_note_table(false);

}  // namespace fm
