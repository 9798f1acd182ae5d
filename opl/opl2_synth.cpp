#include "opl/opl2_synth.h"

#include <cstdlib>

#include "opl/opl2_tables.h"

namespace opl {
unsigned g_dbg_phase[18], g_dbg_att[18], g_dbg_wave[18], g_dbg_stage[18], g_dbg_level[18], g_dbg_out[18];

namespace tune {
int get(const char* name, int def) {
    const char* s = std::getenv(name);
    return s ? std::atoi(s) : def;
}
const int kIcSamples = get("T_IC", 13);
const int kRunSamples = get("T_RUN", 66);
const int kMute = get("T_MUTE", 7);
const int kNoiseBit = get("T_NBIT", 8);
const int kNoiseLag = get("T_NLAG", 0);
const int kTremOff = get("T_TOFF", -1);
const int kEgK = get("T_EGK", 99);
const int kEgPrevMask = get("T_EGPREV", 258048);
const int kBdPrev = get("T_BDPREV", 0);
const int kBdLate = get("T_BDLATE", 1);
const int kMuteAccOnly = get("T_MACC", 1);
const int kLateMask = get("T_LATE", 2);
const int kNoisePre = get("T_NPRE", 1391);
const int kLfoPrevMask = get("T_LFOPREV", 258048);
}  // namespace tune

namespace {

constexpr std::array<std::uint8_t, 18> kSlotChannel = {0, 1, 2, 0, 1, 2, 3, 4, 5,
                                                       3, 4, 5, 6, 7, 8, 6, 7, 8};
constexpr bool is_carrier(int slot) { return slot % 6 >= 3; }
// Register offset (0x00-0x15) to slot, -1 where no operator answers.
constexpr int slot_of_offset(unsigned off) {
    if (off >= 0x16 || (off & 7) >= 6) return -1;
    return static_cast<int>(off - 2 * (off >> 3));
}

constexpr int kHiHat = 13, kTomTom = 14, kSnare = 16, kCymbal = 17;

constexpr std::array<std::array<std::uint8_t, 4>, 4> kEgIncrementStep = {{
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {1, 0, 1, 0},
    {1, 1, 1, 0},
}};
constexpr std::array<std::uint8_t, 4> kKslShift = {8, 1, 2, 0};

std::int16_t attenuation_to_output(std::uint32_t level) {
    const Opl2Tables& t = opl2_tables();
    if (level > 0x1FFF) level = 0x1FFF;
    const std::uint32_t linear = (t.exponent[(level & 0xFF) ^ 0xFF] | 0x400u) << 1;
    return static_cast<std::int16_t>(linear >> (level >> 8));
}

// One operator's output for a 10-bit phase and a 9-bit attenuation.
std::int16_t waveform_output(unsigned wave, unsigned phase, unsigned attenuation) {
    const Opl2Tables& t = opl2_tables();
    phase &= 0x3FF;
    bool negative = false;
    std::uint32_t level;
    const unsigned quarter = (phase & 0x100) ? (~phase & 0xFF) : (phase & 0xFF);
    switch (wave) {
    case 0:
        negative = phase & 0x200;
        level = t.log_sine[quarter];
        break;
    case 1:
        level = (phase & 0x200) ? 0x1000u : t.log_sine[quarter];
        break;
    case 2:
        level = t.log_sine[quarter];
        break;
    default:
        level = (phase & 0x100) ? 0x1000u : t.log_sine[phase & 0xFF];
        break;
    }
    const std::int16_t magnitude = attenuation_to_output(level + (attenuation << 3));
    return negative ? static_cast<std::int16_t>(~magnitude) : magnitude;
}

}  // namespace

Opl2Synth::Opl2Synth() { power_up(); }

void Opl2Synth::power_up() {
    g_ = Globals{};
    clear_chip_state();
    for (int i = 0; i < tune::kIcSamples; ++i) step_globals(true);
    for (int i = 0; i < tune::kRunSamples; ++i) {
        std::int32_t early = 0;
        const std::int32_t rest = compute_sample(early);
        pending_rest_ = rest;
    }
    pending_rest_ = 0;
    g_.noise = 0;
    for (int i = 0; i < tune::kNoisePre; ++i) {
        const std::uint32_t bit = g_.noise == 0 ? 1u : (((g_.noise >> 22) ^ (g_.noise >> 8)) & 1u);
        g_.noise = ((g_.noise << 1) | bit) & 0x7FFFFF;
    }
}

void Opl2Synth::clear_chip_state() {
    regs_.fill(0);
    ops_.fill(Operator{});
    channels_.fill(ChannelView{});
    late_mod_channels_.fill(ChannelView{});
    late_dirty_ = false;
    g_.tremolo_pos = 0;
    g_.tremolo = 0;
    g_.eg_counter = 0;
    g_.eg_odd = false;
    g_.eg_add = 0;
    g_.eg_low = 0;
    hh_bits_ = tc_bits_ = 0;
    pending_rest_ = 0;
}

void Opl2Synth::reset() { clear_chip_state(); }

void Opl2Synth::write(std::uint8_t reg, std::uint8_t value) {
    if (reg >= 0xE0 && !(regs_[0x01] & 0x20)) return;  // wave select disabled: the write is lost
    regs_[reg] = value;
    const unsigned group = reg & 0xE0;
    if (group >= 0x20 && group != 0xA0 && group != 0xC0) {
        const int slot = slot_of_offset(reg & 0x1F);
        if (slot < 0) return;
        Operator& op = ops_[slot];
        switch (group) {
        case 0x20:
            op.am = value & 0x80;
            op.vib = value & 0x40;
            op.sustained = value & 0x20;
            op.ksr = value & 0x10;
            op.mult = value & 0x0F;
            break;
        case 0x40:
            op.ksl = value >> 6;
            op.tl = value & 0x3F;
            break;
        case 0x60:
            op.ar = value >> 4;
            op.dr = value & 0x0F;
            break;
        case 0x80:
            op.sl = value >> 4;
            if (op.sl == 15) op.sl = 31;  // the last step is 93 dB, not 45
            op.rr = value & 0x0F;
            break;
        case 0xE0:
            op.wave = value & 0x03;
            break;
        default:
            break;
        }
        return;
    }
    const unsigned ch = reg & 0x0F;
    if ((group == 0xA0 || group == 0xC0) && ch < 9 && reg != 0xBD) {
        ChannelView& v = channels_[ch];
        switch (reg & 0xF0) {
        case 0xA0:
            v.fnum = static_cast<std::uint16_t>((v.fnum & 0x300) | value);
            break;
        case 0xB0:
            v.fnum = static_cast<std::uint16_t>((v.fnum & 0xFF) | ((value & 3) << 8));
            v.block = (value >> 2) & 7;
            v.key = value & 0x20;
            break;
        case 0xC0:
            v.feedback = (value >> 1) & 7;
            v.additive = value & 1;
            break;
        default:
            break;
        }
        if (ch < 3) late_dirty_ = true;
    }
}

void Opl2Synth::step_globals(bool ic_held) {
    if (!ic_held) {
        if (g_.eg_odd) {
            unsigned shift = 0;
            while (shift < 13 && ((g_.eg_counter >> shift) & 1) == 0) ++shift;
            g_.eg_add = static_cast<std::uint8_t>(shift > 12 ? 0 : shift + 1);
            g_.eg_low = static_cast<std::uint8_t>(g_.eg_counter & 3);
            ++g_.eg_counter;
        }
        g_.eg_odd = !g_.eg_odd;
        if (((g_.lfo_counter + tune::kTremOff) & 0x3F) == 0x3F) g_.tremolo_pos = static_cast<std::uint8_t>((g_.tremolo_pos + 1) % 210);
    }
    if ((g_.lfo_counter & 0x3FF) == 0x3FF) g_.vibrato_pos = (g_.vibrato_pos + 1) & 7;
    g_.lfo_counter = (g_.lfo_counter + 1) & 0x3FF;
    if (ic_held) {
        for (int i = 0; i < 18; ++i) {
            const std::uint32_t bit = g_.noise == 0 ? 1u : (((g_.noise >> 22) ^ (g_.noise >> 8)) & 1u);
            g_.noise = ((g_.noise << 1) | bit) & 0x7FFFFF;
        }
    }
}

std::int32_t Opl2Synth::compute_sample(std::int32_t& early) {
    const bool rhythm = regs_[0xBD] & 0x20;
    const std::uint8_t drums = rhythm ? regs_[0xBD] & 0x1F : 0;
    const unsigned nts = (regs_[0x08] >> 6) & 1;
    const unsigned tremolo_shift = (regs_[0xBD] & 0x80) ? 2 : 4;
    const unsigned tremolo = (g_.tremolo_pos < 105 ? g_.tremolo_pos : 210 - g_.tremolo_pos) >> tremolo_shift;
    const unsigned tremolo_prev = (eg_prev_.tremolo_pos < 105 ? eg_prev_.tremolo_pos : 210 - eg_prev_.tremolo_pos) >> tremolo_shift;
    const unsigned vib_shift = (regs_[0xBD] & 0x40) ? 0 : 1;
    std::int32_t rest = 0;
    early = 0;
    std::array<std::int16_t, 9> fm_input{};
    std::array<std::uint8_t, 18> noise_at{};
    for (int s = 0; s < 18; ++s) {
        const std::uint32_t bit = g_.noise == 0 ? 1u : (((g_.noise >> 22) ^ (g_.noise >> 8)) & 1u);
        g_.noise = ((g_.noise << 1) | bit) & 0x7FFFFF;
        noise_at[s] = static_cast<std::uint8_t>((g_.noise >> tune::kNoiseBit) & 1);
    }
    Globals eg_next = g_;
    {
        if (eg_next.eg_odd) {
            unsigned shift = 0;
            while (shift < 13 && ((eg_next.eg_counter >> shift) & 1) == 0) ++shift;
            eg_next.eg_add = static_cast<std::uint8_t>(shift > 12 ? 0 : shift + 1);
            eg_next.eg_low = static_cast<std::uint8_t>(eg_next.eg_counter & 3);
            ++eg_next.eg_counter;
        }
        eg_next.eg_odd = !eg_next.eg_odd;
    }
    for (int s = 0; s < 18; ++s) {
        Operator& op = ops_[s];
        const Globals& eg = ((tune::kEgPrevMask >> s) & 1) ? eg_prev_ : (s >= tune::kEgK ? eg_next : g_);
        const int ch = kSlotChannel[s];
        const bool carrier = is_carrier(s);
        const ChannelView& view = (!carrier && ch < 3) ? late_mod_channels_[ch] : channels_[ch];

        bool drum_key = false;
        switch (s) {
        case 12: drum_key = (tune::kBdLate ? drums_late_ : drums) & 0x10; break;
        case 15: drum_key = drums & 0x10; break;
        case kHiHat: drum_key = ((tune::kLateMask & 2) ? drums_late_ : drums) & 0x01; break;
        case kTomTom: drum_key = ((tune::kLateMask & 4) ? drums_late_ : drums) & 0x04; break;
        case kSnare: drum_key = drums & 0x08; break;
        case kCymbal: drum_key = drums & 0x02; break;
        default: break;
        }
        const bool keyed = view.key || drum_key;

        // Attenuation used by this sample's output: the level before this sample's step.
        int ksl_att = (kKeyScaleLevel[view.fnum >> 6] << 2) - ((8 - view.block) << 5);
        if (ksl_att < 0) ksl_att = 0;
        unsigned att = op.level + (op.tl << 2) + (static_cast<unsigned>(ksl_att) >> kKslShift[op.ksl]) +
                       (op.am ? (((tune::kLfoPrevMask >> s) & 1) ? tremolo_prev : tremolo) : 0);
        if (att > 0x1FF) att = 0x1FF;

        // Envelope step.
        const bool restart = keyed && op.stage == Stage::kRelease;
        unsigned rate_reg = 0;
        if (restart) {
            rate_reg = op.ar;
        } else {
            switch (op.stage) {
            case Stage::kAttack: rate_reg = op.ar; break;
            case Stage::kDecay: rate_reg = op.dr; break;
            case Stage::kSustain: rate_reg = op.sustained ? 0 : op.rr; break;
            case Stage::kRelease: rate_reg = op.rr; break;
            }
        }
        const unsigned ksv = (view.block << 1) | ((view.fnum >> (9 - nts)) & 1);
        const unsigned ks = ksv >> (op.ksr ? 0 : 2);
        const unsigned rate = ks + (rate_reg << 2);
        unsigned rate_hi = rate >> 2;
        const unsigned rate_lo = rate & 3;
        if (rate_hi & 0x10) rate_hi = 0x0F;
        const unsigned eg_shift = rate_hi + eg.eg_add;
        unsigned shift = 0;
        if (rate_reg != 0) {
            if (rate_hi < 12) {
                if (eg.eg_odd) {
                    switch (eg_shift) {
                    case 12: shift = 1; break;
                    case 13: shift = (rate_lo >> 1) & 1; break;
                    case 14: shift = rate_lo & 1; break;
                    default: break;
                    }
                }
            } else {
                shift = (rate_hi & 3) + kEgIncrementStep[rate_lo][eg.eg_low];
                if (shift & 4) shift = 3;
                if (!shift) shift = eg.eg_odd ? 1 : 0;
            }
        }
        unsigned level = op.level;
        if (restart && rate_hi == 0x0F) level = 0;
        const bool off = (op.level & 0x1F8) == 0x1F8;
        const bool forced_off = op.stage != Stage::kAttack && !restart && off;
        if (forced_off) level = 0x1FF;
        unsigned inc = 0;
        switch (op.stage) {
        case Stage::kAttack:
            if (op.level == 0) {
                op.stage = Stage::kDecay;
            } else if (keyed && shift > 0 && rate_hi != 0x0F) {
                inc = static_cast<unsigned>(static_cast<int>(~op.level) >> (4 - shift));
            }
            break;
        case Stage::kDecay:
            if ((op.level >> 4) == op.sl) {
                op.stage = Stage::kSustain;
            } else if (!off && !restart && shift > 0) {
                inc = 1u << (shift - 1);
            }
            break;
        case Stage::kSustain:
        case Stage::kRelease:
            if (!off && !restart && shift > 0) inc = 1u << (shift - 1);
            break;
        }
        const bool was_muted = op.stage == Stage::kRelease && op.level == 0x1FF;
        op.level = static_cast<std::uint16_t>((level + inc) & 0x1FF);
        if (restart) op.stage = Stage::kAttack;
        if (!keyed) op.stage = Stage::kRelease;

        // Phase generator: the output uses the phase accumulated up to the previous sample.
        std::uint16_t fnum = view.fnum;
        if (op.vib) {
            int range = (fnum >> 7) & 7;
            const unsigned pos = ((tune::kLfoPrevMask >> s) & 1) ? eg_prev_.vibrato_pos : g_.vibrato_pos;
            if (!(pos & 3)) range = 0;
            else if (pos & 1) range >>= 1;
            range >>= vib_shift;
            if (pos & 4) range = -range;
            fnum = static_cast<std::uint16_t>(fnum + range);
        }
        unsigned phase_out = (op.phase >> 9) & 0x3FF;
        if (restart) op.phase = 0;
        const std::uint32_t base = (static_cast<std::uint32_t>(fnum) << view.block) >> 1;
        op.phase = (op.phase + ((base * kMultiplierHalves[op.mult]) >> 1)) & 0x7FFFF;

        if (rhythm) {
            if (s == kHiHat) {
                hh_bits_ = static_cast<std::uint8_t>(((phase_out >> 2) & 1) | (((phase_out >> 3) & 1) << 1) |
                                                     (((phase_out >> 7) & 1) << 2) | (((phase_out >> 8) & 1) << 3));
            }
            if (s == kCymbal) {
                tc_bits_ = static_cast<std::uint8_t>(((phase_out >> 3) & 1) | (((phase_out >> 5) & 1) << 1));
            }
            const unsigned hh2 = hh_bits_ & 1, hh3 = (hh_bits_ >> 1) & 1, hh7 = (hh_bits_ >> 2) & 1,
                           hh8 = (hh_bits_ >> 3) & 1, tc3 = tc_bits_ & 1, tc5 = (tc_bits_ >> 1) & 1;
            const unsigned x = (hh2 ^ hh7) | (hh3 ^ tc5) | (tc3 ^ tc5);
            if (s == kHiHat) {
                phase_out = (x << 9) | ((x ^ noise_at[kHiHat]) ? 0xD0u : 0x34u);
            } else if (s == kSnare) {
                phase_out = (hh8 << 9) | ((hh8 ^ noise_at[kSnare]) << 8);
            } else if (s == kCymbal) {
                phase_out = (x << 9) | 0x100u;
            }
        }

        // Operator output.
        unsigned modulation = 0;
        const bool drum_pair = rhythm && (ch == 7 || ch == 8);
        if (!carrier) {
            if (view.feedback && !drum_pair) {
                modulation = static_cast<unsigned>((op.prev_out + op.out) >> (9 - view.feedback));
            }
        } else if (!drum_pair) {
            modulation = static_cast<unsigned>(fm_input[ch]);
        }
        op.prev_out = op.out;
        bool muted = false;
        switch (tune::kMute) {
        case 0: muted = op.stage == Stage::kRelease && op.level == 0x1FF && was_muted; break;
        case 1: muted = was_muted && !restart; break;
        case 2: muted = !keyed && att == 0x1FF; break;
        case 4: muted = op.stage != Stage::kAttack && off; break;
        case 5: muted = op.stage != Stage::kAttack && att == 0x1FF; break;
        case 7: muted = forced_off; break;
        case 6: muted = op.stage != Stage::kAttack && (att & 0x1F8) == 0x1F8; break;
        default: break;
        }
        g_dbg_stage[s] = (unsigned)op.stage; g_dbg_level[s] = op.level; g_dbg_phase[s] = phase_out + modulation; g_dbg_att[s] = att; g_dbg_wave[s] = op.wave;
        op.out = (muted && !tune::kMuteAccOnly) ? std::int16_t{0} : waveform_output(op.wave, phase_out + modulation, att);
        const std::int16_t heard_out = muted ? std::int16_t{0} : op.out;

        g_dbg_out[s] = op.out;
        // Routing.
        if (!carrier) {
            const bool heard = rhythm && ch >= 6 ? (ch != 6) : view.additive;
            fm_input[ch] = view.additive ? std::int16_t{0} : ((rhythm && ch == 6 && tune::kBdPrev) ? op.prev_out : op.out);
            if (heard) {
                const std::int32_t weight = rhythm && ch >= 6 ? 2 : 1;
                if (ch >= 6) early += weight * heard_out;
                else rest += heard_out;
            }
        } else {
            const std::int32_t weight = rhythm && ch >= 6 ? 2 : 1;
            rest += weight * heard_out;
        }
    }
    eg_prev_ = g_;
    drums_late_ = drums;
    step_globals(false);
    if (late_dirty_) {
        for (int c = 0; c < 3; ++c) late_mod_channels_[c] = channels_[c];
        late_dirty_ = false;
    }
    return rest;
}

template <typename Sink>
void Opl2Synth::run(std::size_t n, Sink sink) {
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t early = 0;
        const std::int32_t rest = compute_sample(early);
        sink(i, pending_rest_ + early);
        pending_rest_ = rest;
    }
}

void Opl2Synth::generate(std::int16_t* out, std::size_t n) {
    run(n, [out](std::size_t i, std::int32_t sum) { out[i] = dac_value_of_sum(sum); });
}

void Opl2Synth::generate_words(DacWord* out, std::size_t n) {
    run(n, [out](std::size_t i, std::int32_t sum) { out[i] = dac_word(sum); });
}

}  // namespace opl
