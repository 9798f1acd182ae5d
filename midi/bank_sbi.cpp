// SBI instrument files: "SBI" 0x1A, a 32-byte name, then the register bytes modulator 0x20,
// carrier 0x20, modulator 0x40, carrier 0x40, modulator 0x60, carrier 0x60, modulator 0x80,
// carrier 0x80, modulator 0xE0, carrier 0xE0 and the 0xC0 byte (then spare bytes).
#include <cstring>

#include "midi/bank.h"

namespace midi {

Instrument parse_sbi(const uint8_t* d, size_t size) {
    if (size < 4 || std::memcmp(d, "SBI\x1A", 4) != 0) throw BankError("not an SBI instrument file");
    if (size < 47) throw BankError("truncated SBI instrument file");
    Instrument ins;
    const char* n = reinterpret_cast<const char*>(d + 4);
    ins.name.assign(n, strnlen(n, 32));
    const uint8_t* r = d + 36;
    ins.patch.mod = {r[0], r[2], r[4], r[6], r[8]};
    ins.patch.car = {r[1], r[3], r[5], r[7], r[9]};
    ins.patch.rC0 = r[10];
    return ins;
}

}  // namespace midi
