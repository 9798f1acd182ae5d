#include "midi/timbre.h"

namespace midi {
namespace {

void put_operator(Timbre& t, int at, const OperatorRegs& op, uint8_t rC0) {
    t[at + 0] = op.r40 >> 6;
    t[at + 1] = op.r20 & 0x0F;
    t[at + 2] = (rC0 >> 1) & 0x07;
    t[at + 3] = op.r60 >> 4;
    t[at + 4] = op.r80 >> 4;
    t[at + 5] = (op.r20 >> 5) & 1;
    t[at + 6] = op.r60 & 0x0F;
    t[at + 7] = op.r80 & 0x0F;
    t[at + 8] = op.r40 & 0x3F;
    t[at + 9] = (op.r20 >> 7) & 1;
    t[at + 10] = (op.r20 >> 6) & 1;
    t[at + 11] = (op.r20 >> 4) & 1;
    t[at + 12] = (rC0 & 1) ? 0 : 1;
}

OperatorRegs get_operator(const Timbre& t, int at, uint8_t wave) {
    OperatorRegs op;
    op.r20 = static_cast<uint8_t>((t[at + 9] ? 0x80 : 0) | (t[at + 10] ? 0x40 : 0) | (t[at + 5] ? 0x20 : 0) |
                                  (t[at + 11] ? 0x10 : 0) | (t[at + 1] & 0x0F));
    op.r40 = static_cast<uint8_t>(((t[at + 0] & 3) << 6) | (t[at + 8] & 0x3F));
    op.r60 = static_cast<uint8_t>(((t[at + 3] & 0x0F) << 4) | (t[at + 6] & 0x0F));
    op.r80 = static_cast<uint8_t>(((t[at + 4] & 0x0F) << 4) | (t[at + 7] & 0x0F));
    op.rE0 = wave & 3;
    return op;
}

}  // namespace

Timbre timbre_from_patch(const FmPatch& p) {
    Timbre t{};
    put_operator(t, 0, p.mod, p.rC0);
    put_operator(t, 13, p.car, p.rC0);
    t[26] = p.mod.rE0 & 3;
    t[27] = p.car.rE0 & 3;
    return t;
}

FmPatch patch_from_timbre(const Timbre& t) {
    FmPatch p;
    p.mod = get_operator(t, 0, t[26]);
    p.car = get_operator(t, 13, t[27]);
    p.rC0 = static_cast<uint8_t>(((t[2] & 7) << 1) | (t[12] ? 0 : 1));
    return p;
}

Timbre single_operator_timbre(const OperatorRegs& op, uint8_t rC0) {
    Timbre t{};
    put_operator(t, 0, op, rC0);
    put_operator(t, 13, op, rC0);
    t[26] = op.rE0 & 3;
    t[27] = op.rE0 & 3;
    return t;
}

}  // namespace midi
