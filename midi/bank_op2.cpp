// GENMIDI banks: "#OPL_II#", then 175 records of 36 bytes (128 programs, then the drum notes 35
// to 81), then the names (32 bytes each). A record: u16 flags (bit 0 fixed note), u8 fine tune,
// u8 fixed note, then two voices of 16 bytes. A record flagged for two voices (flags bit 2) sounds
// both at once, the second detuned by the fine tune: (fine tune / 2 - 64) 32nds of a semitone.
// A voice: modulator 0x20, 0x60, 0x80, 0xE0, key scale (0x40 bits 7-6), level (0x40 bits 5-0),
// the 0xC0 byte, carrier 0x20, 0x60, 0x80, 0xE0, key scale, level, a spare byte, and a signed
// little-endian 16-bit note offset.
#include <cstring>

#include "midi/bank.h"
#include "midi/wad.h"

namespace midi {
namespace {

constexpr size_t kRecords = 175;
constexpr size_t kRecordSize = 36;
constexpr int kFirstDrum = 35;

FmPatch voice_patch(const uint8_t* v) {
    FmPatch p;
    p.mod = {v[0], static_cast<uint8_t>((v[4] & 0xC0) | (v[5] & 0x3F)), v[1], v[2], v[3]};
    p.rC0 = v[6];
    p.car = {v[7], static_cast<uint8_t>((v[11] & 0xC0) | (v[12] & 0x3F)), v[8], v[9], v[10]};
    return p;
}

int voice_offset(const uint8_t* v) { return static_cast<int16_t>(v[14] | (v[15] << 8)); }

Instrument record(const uint8_t* r) {
    const uint8_t* v = r + 4;
    Instrument ins;
    ins.patch = voice_patch(v);
    ins.note_offset = voice_offset(v);
    int flags = r[0] | (r[1] << 8);
    if (flags & 1) ins.fixed_note = r[3] & 0x7F;
    if (flags & 4) {
        const uint8_t* w = r + 20;
        ins.second = SecondVoice{voice_patch(w), voice_offset(w), (r[2] / 2 - 64) / 32.0};
    }
    return ins;
}

}  // namespace

Bank parse_op2(const uint8_t* data, size_t size) {
    if (size < 8 || std::memcmp(data, "#OPL_II#", 8) != 0) throw BankError("not a GENMIDI bank");
    if (size < 8 + kRecords * kRecordSize) throw BankError("truncated GENMIDI bank");
    Bank bank;
    bank.name = "GENMIDI";
    const size_t names = 8 + kRecords * kRecordSize;
    for (size_t i = 0; i < kRecords; ++i) {
        Instrument ins = record(data + 8 + i * kRecordSize);
        if (names + (i + 1) * 32 <= size) {
            const char* n = reinterpret_cast<const char*>(data + names + i * 32);
            ins.name.assign(n, strnlen(n, 32));
        }
        if (i < 128)
            bank.melodic[i] = ins;
        else
            bank.drums[kFirstDrum + (i - 128)] = ins;
    }
    return bank;
}

Bank parse_wad_genmidi(const uint8_t* data, size_t size) {
    if (size < 12 || (std::memcmp(data, "IWAD", 4) != 0 && std::memcmp(data, "PWAD", 4) != 0))
        throw BankError("not a WAD file");
    const auto lookup = find_last_wad_lump(data, size, "GENMIDI");
    if (!lookup) throw BankError("damaged WAD directory");
    if (!lookup->found) throw BankError("a WAD file without a GENMIDI lump");
    const WadLump& lump = lookup->lump;
    if (lump.offset > size || lump.size > size - lump.offset) throw BankError("the GENMIDI lump lies outside the file");
    return parse_op2(data + lump.offset, lump.size);
}

}  // namespace midi
