#include "opl/opl2_synth.h"

#include "opl/opl2_tables.h"

namespace opl {

namespace {

// Slots in the chip's order: per group of three channels, three modulators then three carriers.
constexpr int modulator_slot(int ch) { return (ch / 3) * 6 + ch % 3; }
constexpr int carrier_slot(int ch) { return modulator_slot(ch) + 3; }
constexpr int channel_of_slot(int slot) { return (slot / 6) * 3 + slot % 3; }
constexpr bool is_carrier(int slot) { return slot % 6 >= 3; }
// Register offset (0x00-0x15) of a slot, and back (-1 where no operator answers).
constexpr unsigned offset_of_slot(int slot) { return static_cast<unsigned>(slot / 6 * 8 + slot % 6); }
constexpr int slot_of_offset(unsigned off) {
    return (off >= 0x16 || (off & 7) >= 6) ? -1 : static_cast<int>(off - 2 * (off >> 3));
}

constexpr int kBassDrumModulator = 12, kHiHat = 13;

// Operators are stored by channel: modulators 0-8, then carriers 9-17.
constexpr int index_of_slot(int slot) { return (is_carrier(slot) ? 9 : 0) + channel_of_slot(slot); }

// How far the chip had run before the first output sample: the IC pulse (LFO counter running,
// envelope counter and tremolo held), the samples after it, and the noise generator's steps
// since power-up.
constexpr int kSamplesUnderReset = 13;
constexpr int kSamplesAfterReset = 66;
constexpr int kNoiseStepsBeforeFirstSample = 1405;

constexpr std::array<std::uint8_t, 4> kKeyScaleShift = {8, 1, 2, 0};  // KSL 0, 3, 1.5, 6 dB/oct

std::uint32_t noise_step(std::uint32_t n) {
    const std::uint32_t bit = n == 0 ? 1u : (((n >> 22) ^ (n >> 8)) & 1u);
    return ((n << 1) | bit) & 0x7FFFFF;
}

// 18 steps at once, in two runs of 9 (a new bit depends on the bits 23 and 9 places back).
std::uint32_t noise_sample_step(std::uint32_t n) {
    for (int i = 0; i < 2; ++i) n = ((n << 9) | (((n >> 14) ^ n) & 0x1FF)) & 0x7FFFFF;
    return n;
}

unsigned effective_rate(unsigned rate_reg, unsigned key_scale) {
    if (rate_reg == 0) return 0;
    const unsigned rate = rate_reg * 4 + key_scale;
    return rate < 64 ? rate : 60 + (rate & 3);
}

std::int16_t wave_output(const Opl2Tables& t, unsigned wave, unsigned phase, unsigned attenuation) {
    const std::uint16_t w = t.wave_log[wave][phase & 0x3FF];
    const auto magnitude = static_cast<std::int16_t>(t.magnitude[(w & 0x7FFFu) + (attenuation << 3)]);
    // Negative outputs are the one's complement of the magnitude.
    return static_cast<std::int16_t>(magnitude ^ -static_cast<std::int16_t>(w >> 15));
}

}  // namespace

Opl2Synth::Opl2Synth() : tables_(&opl2_tables()) {
    counters_ = Counters{};
    clear_chip_state();
    for (int i = 0; i < kSamplesUnderReset; ++i) step_counters(true);
    for (int i = 0; i < kSamplesAfterReset; ++i) {
        std::int32_t early = 0;
        compute_sample(early);
    }
    pending_sum_ = 0;
    noise_ = 0;
    for (int i = 0; i < kNoiseStepsBeforeFirstSample; ++i) noise_ = noise_step(noise_);
}

void Opl2Synth::clear_chip_state() {
    regs_.fill(0);
    ops_.fill(Operator{});
    channels_.fill(ChannelRegs{});
    late_channels_.fill(ChannelRegs{});
    late_drums_ = 0;
    late_pending_ = false;
    counters_.tremolo_pos = 0;
    counters_.eg = 0;
    counters_.eg_odd = false;
    counters_.eg_rank = 0;
    counters_.eg_low = 0;
    previous_counters_ = counters_;
    hihat_bits_ = cymbal_bits_ = 0;
    pending_sum_ = 0;
    refresh_all();
}

void Opl2Synth::reset() { clear_chip_state(); }

bool Opl2Synth::silent() const {
    if (pending_sum_ != 0 || late_pending_) return false;
    for (const Operator& op : ops_) {
        if (op.keyed || op.stage != kRelease || op.level != 0x1FF) return false;
    }
    return true;
}

void Opl2Synth::write(std::uint8_t reg, std::uint8_t value) {
    if (reg >= 0xE0 && !(regs_[0x01] & 0x20)) return;  // wave select disabled: the write is lost
    const unsigned group = reg & 0xE0;
    if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
        const int slot = slot_of_offset(reg & 0x1F);
        if (slot < 0) return;
        regs_[reg] = value;
        refresh_operator(slot);
        return;
    }
    const unsigned ch = reg & 0x0F;
    const unsigned row = reg & 0xF0;
    if ((row == 0xA0 || row == 0xB0 || row == 0xC0) && ch < 9) {
        regs_[reg] = value;
        ChannelRegs& c = channels_[ch];
        if (row == 0xA0) {
            c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
        } else if (row == 0xB0) {
            c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & 3u) << 8));
            c.block = (value >> 2) & 7;
            c.key = value & 0x20;
        } else {
            c.feedback = (value >> 1) & 7;
            c.additive = value & 1;
        }
        refresh_operator(carrier_slot(static_cast<int>(ch)));
        if (ch >= 3) refresh_operator(modulator_slot(static_cast<int>(ch)));
        else late_pending_ = true;
        return;
    }
    if (reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04) {
        regs_[reg] = value;  // test bits, wave-select enable, timers: no part of the sound
    } else if (reg == 0x08 || reg == 0xBD) {
        regs_[reg] = value;
        refresh_all();
        if (reg == 0xBD) late_pending_ = true;
    }
}

void Opl2Synth::refresh_all() {
    for (int s = 0; s < kOperators; ++s) refresh_operator(s);
}

void Opl2Synth::refresh_operator(int slot) {
    Operator& op = ops_[index_of_slot(slot)];
    const int ch = channel_of_slot(slot);
    const bool carrier = is_carrier(slot);
    const ChannelRegs& view = (!carrier && ch < 3) ? late_channels_[ch] : channels_[ch];
    const unsigned off = offset_of_slot(slot);
    const std::uint8_t r20 = regs_[0x20 + off], r40 = regs_[0x40 + off], r60 = regs_[0x60 + off],
                       r80 = regs_[0x80 + off];
    const bool rhythm = regs_[0xBD] & 0x20;

    // Key scale rate: block and one F-number bit (bit 9, or bit 8 with note select).
    const unsigned nts = (regs_[0x08] >> 6) & 1;
    const unsigned ksv = (view.block << 1) | ((view.fnum >> (9 - nts)) & 1);
    const unsigned key_scale = (r20 & 0x10) ? ksv : ksv >> 2;
    op.rate[kAttack] = static_cast<std::uint8_t>(effective_rate(r60 >> 4, key_scale));
    op.rate[kDecay] = static_cast<std::uint8_t>(effective_rate(r60 & 0x0F, key_scale));
    op.rate[kRelease] = static_cast<std::uint8_t>(effective_rate(r80 & 0x0F, key_scale));
    op.rate[kSustain] = (r20 & 0x20) ? 0 : op.rate[kRelease];
    const unsigned sl = r80 >> 4;
    op.sustain_level = static_cast<std::uint8_t>(sl == 15 ? 31 : sl);  // the last step is 93 dB

    int ksl = (kKeyScaleLevel[view.fnum >> 6] << 2) - ((8 - view.block) << 5);
    if (ksl < 0) ksl = 0;
    op.base_attenuation =
        static_cast<std::uint16_t>(((r40 & 0x3Fu) << 2) + (static_cast<unsigned>(ksl) >> kKeyScaleShift[r40 >> 6]));

    const unsigned multiplier = kMultiplierHalves[r20 & 0x0F];
    const bool vibrato = r20 & 0x40;
    const unsigned vib_shift = (regs_[0xBD] & 0x40) ? 0 : 1;
    for (unsigned pos = 0; pos < 8; ++pos) {
        int fnum = view.fnum;
        if (vibrato && (pos & 3)) {
            int range = (view.fnum >> 7) & 7;
            if (pos & 1) range >>= 1;
            range >>= vib_shift;
            fnum += (pos & 4) ? -range : range;
        }
        const std::uint32_t base = (static_cast<std::uint32_t>(fnum) << view.block) >> 1;
        op.step[pos] = (base * multiplier) >> 1;
    }
    op.tremolo = r20 & 0x80;
    op.wave = regs_[0xE0 + off] & 3;

    bool drum_key = false;
    const std::uint8_t drums = rhythm ? regs_[0xBD] : 0;
    switch (slot) {
    case kBassDrumModulator: drum_key = late_drums_ & 0x10; break;
    case carrier_slot(6): drum_key = drums & 0x10; break;
    case kHiHat: drum_key = late_drums_ & 0x01; break;
    case modulator_slot(8): drum_key = drums & 0x04; break;   // tom-tom
    case carrier_slot(7): drum_key = drums & 0x08; break;     // snare drum
    case carrier_slot(8): drum_key = drums & 0x02; break;     // top cymbal
    default: break;
    }
    op.keyed = view.key || drum_key;

    const bool rhythm_channel = rhythm && ch >= 6;
    const bool drum_pair = rhythm && ch >= 7;  // hi-hat/snare and tom-tom/cymbal: no FM, no feedback
    if (carrier) {
        op.heard_weight = rhythm_channel ? 2 : 1;
        op.feedback_shift = 0;
        op.feeds_carrier = false;
    } else {
        op.heard_weight = rhythm_channel ? (ch == 6 ? 0 : 2) : (view.additive ? 1 : 0);
        op.feedback_shift = (view.feedback && !drum_pair) ? static_cast<std::uint8_t>(9 - view.feedback) : 0;
        op.feeds_carrier = !view.additive;
    }
}

void Opl2Synth::apply_late_view() {
    for (int c = 0; c < 3; ++c) late_channels_[c] = channels_[c];
    late_drums_ = (regs_[0xBD] & 0x20) ? regs_[0xBD] : 0;
    for (int c = 0; c < 3; ++c) refresh_operator(modulator_slot(c));
    refresh_operator(kBassDrumModulator);
    refresh_operator(kHiHat);
    late_pending_ = false;
}

void Opl2Synth::step_counters(bool ic_held) {
    Counters& c = counters_;
    if (!ic_held) {
        if (c.eg_odd) {
            unsigned zeros = 0;
            while (zeros < 13 && ((c.eg >> zeros) & 1) == 0) ++zeros;
            c.eg_rank = static_cast<std::uint8_t>(zeros > 12 ? 0 : zeros + 1);
            c.eg_low = static_cast<std::uint8_t>(c.eg & 3);
            ++c.eg;
        }
        c.eg_odd = !c.eg_odd;
        if ((c.lfo & 0x3F) == 0) c.tremolo_pos = static_cast<std::uint8_t>((c.tremolo_pos + 1) % 210);
    }
    if ((c.lfo & 0x3FF) == 0x3FF) c.vibrato_pos = (c.vibrato_pos + 1) & 7;
    c.lfo = (c.lfo + 1) & 0x3FF;
}

Opl2Synth::Timing Opl2Synth::timing(const Counters& c) const {
    const Opl2Tables& t = *tables_;
    const unsigned depth_shift = (regs_[0xBD] & 0x80) ? 2 : 4;  // 4.8 dB or 1 dB
    const unsigned triangle = c.tremolo_pos < 105 ? c.tremolo_pos : 210u - c.tremolo_pos;
    return Timing{t.eg_shift[eg_timing_index(c.eg_rank, c.eg_odd, c.eg_low)].data(), triangle >> depth_shift,
                  c.vibrato_pos};
}

// Envelope and phase of one operator for one sample. What the output uses is what they were
// before this sample's step: the level (with TL, KSL and tremolo) and the phase.
inline Opl2Synth::Output Opl2Synth::advance(Operator& op, const Timing& t) {
    const std::uint32_t phase_out = (op.phase >> 9) & 0x3FF;
    if (op.stage == kRelease && op.level == 0x1FF && !op.keyed) {
        // Idle: fully attenuated and released; only the phase runs.
        op.phase = (op.phase + op.step[t.vibrato_pos]) & 0x7FFFF;
        return Output{0x1FF, phase_out, 1};
    }
    unsigned attenuation = op.level + op.base_attenuation + (op.tremolo ? t.tremolo : 0);
    if (attenuation > 0x1FF) attenuation = 0x1FF;

    const bool keyed = op.keyed;
    const bool restart = keyed && op.stage == kRelease;
    unsigned level = op.level;
    int increment = 0;
    unsigned muted = 0;
    if (restart) {
        if (op.rate[kAttack] >= 60) level = 0;  // instant attack
        op.stage = kAttack;
        op.phase = 0;
    } else {
        // Within 7 units of the bottom a decaying envelope is off: silent and pinned there.
        const bool off = (level & 0x1F8) == 0x1F8;
        const unsigned shift = t.eg_shift[op.rate[op.stage]];
        switch (op.stage) {
        case kAttack:
            if (level == 0) {
                op.stage = kDecay;
            } else if (keyed && shift && op.rate[kAttack] < 60) {
                increment = ~static_cast<int>(level) >> (4 - shift);
            }
            break;
        case kDecay:
            if (off) {
                level = 0x1FF;
                muted = 1;
            }
            if ((op.level >> 4) == op.sustain_level) op.stage = kSustain;
            else if (!off && shift) increment = 1 << (shift - 1);
            break;
        default:
            if (off) {
                level = 0x1FF;
                muted = 1;
            } else if (shift) {
                increment = 1 << (shift - 1);
            }
            break;
        }
    }
    op.level = static_cast<std::uint16_t>((static_cast<int>(level) + increment) & 0x1FF);
    if (!keyed) op.stage = kRelease;
    op.phase = (op.phase + op.step[t.vibrato_pos]) & 0x7FFFF;
    return Output{attenuation, phase_out, muted};
}

// One sample of the chip's processing, in passes over all operators that do not depend on one
// another (envelopes and phases, then modulators, then carriers), so that their table lookups
// overlap. Returns the sum without the directly heard channel 6-8 modulators, which go to
// early: they belong to the output sample before.
std::int32_t Opl2Synth::compute_sample(std::int32_t& early) {
    const Opl2Tables& tables = *tables_;
    const Timing now = timing(counters_);
    const Timing behind = timing(previous_counters_);
    std::array<Output, kOperators> e;
    for (int i = 0; i < 6; ++i) {
        e[i] = advance(ops_[i], now);
        e[9 + i] = advance(ops_[9 + i], now);
    }
    for (int i = 6; i < 9; ++i) {
        e[i] = advance(ops_[i], behind);
        e[9 + i] = advance(ops_[9 + i], behind);
    }

    const bool rhythm = regs_[0xBD] & 0x20;
    const int fm_channels = rhythm ? 7 : 9;  // in rhythm mode the bass drum is still an FM pair
    std::int32_t rest = 0;
    early = 0;
    for (int ch = 0; ch < fm_channels; ++ch) {
        Operator& mod = ops_[ch];
        const int feedback = mod.feedback_shift ? (mod.prev_out + mod.out) >> mod.feedback_shift : 0;
        mod.prev_out = mod.out;
        mod.out = wave_output(tables, mod.wave, e[ch].phase + static_cast<unsigned>(feedback), e[ch].attenuation);
        const std::int32_t heard = e[ch].muted ? 0 : mod.heard_weight * mod.out;
        (ch < 6 ? rest : early) += heard;
    }
    for (int ch = 0; ch < fm_channels; ++ch) {
        const Operator& mod = ops_[ch];
        Operator& car = ops_[9 + ch];
        const unsigned modulation = mod.feeds_carrier ? static_cast<unsigned>(mod.out) : 0;
        car.out = wave_output(tables, car.wave, e[9 + ch].phase + modulation, e[9 + ch].attenuation);
        rest += e[9 + ch].muted ? 0 : car.heard_weight * car.out;
    }
    if (rhythm) run_percussion(e, rest, early);

    noise_ = noise_sample_step(noise_);
    previous_counters_ = counters_;
    step_counters(false);
    if (late_pending_) apply_late_view();
    return rest;
}

// Hi-hat and snare drum (channel 7), tom-tom and top cymbal (channel 8) in rhythm mode, each
// heard with weight 2 and without FM or feedback. The hi-hat, snare and cymbal replace their
// phase with bits of the channel 7 and 8 phases and the noise generator; the hi-hat sees the
// cymbal's bits of the previous sample.
void Opl2Synth::run_percussion(const std::array<Output, kOperators>& e, std::int32_t& rest,
                               std::int32_t& early) {
    const Opl2Tables& tables = *tables_;
    const unsigned hihat_noise = (noise_ >> 8) & 1;  // noise output when the hi-hat's slot comes
    const unsigned snare_noise = (noise_ >> 5) & 1;  // ... and three slots later, the snare's
    auto mix = [this] {
        const unsigned hh2 = hihat_bits_ & 1, hh3 = (hihat_bits_ >> 1) & 1, hh7 = (hihat_bits_ >> 2) & 1;
        const unsigned tc3 = cymbal_bits_ & 1, tc5 = (cymbal_bits_ >> 1) & 1;
        return (hh2 ^ hh7) | (hh3 ^ tc5) | (tc3 ^ tc5);
    };
    auto heard = [](const Output& o, std::int16_t out) { return o.muted ? 0 : 2 * out; };

    Operator& hihat = ops_[7];
    const Output& h = e[7];
    hihat_bits_ = static_cast<std::uint8_t>(((h.phase >> 2) & 1) | (((h.phase >> 3) & 1) << 1) |
                                            (((h.phase >> 7) & 1) << 2) | (((h.phase >> 8) & 1) << 3));
    const unsigned hh_mix = mix();
    hihat.prev_out = hihat.out;
    hihat.out = wave_output(tables, hihat.wave, (hh_mix << 9) | ((hh_mix ^ hihat_noise) ? 0xD0u : 0x34u),
                            h.attenuation);
    early += heard(h, hihat.out);

    Operator& snare = ops_[16];
    const unsigned hh8 = (hihat_bits_ >> 3) & 1;
    snare.out = wave_output(tables, snare.wave, (hh8 << 9) | ((hh8 ^ snare_noise) << 8), e[16].attenuation);
    rest += heard(e[16], snare.out);

    Operator& tom = ops_[8];
    tom.prev_out = tom.out;
    tom.out = wave_output(tables, tom.wave, e[8].phase, e[8].attenuation);
    early += heard(e[8], tom.out);

    Operator& cymbal = ops_[17];
    const Output& c = e[17];
    cymbal_bits_ = static_cast<std::uint8_t>(((c.phase >> 3) & 1) | (((c.phase >> 5) & 1) << 1));
    cymbal.out = wave_output(tables, cymbal.wave, (mix() << 9) | 0x100u, c.attenuation);
    rest += heard(c, cymbal.out);
}

template <typename Store>
void Opl2Synth::run(std::size_t n, Store store) {
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t early = 0;
        const std::int32_t rest = compute_sample(early);
        store(i, pending_sum_ + early);
        pending_sum_ = rest;
    }
}

void Opl2Synth::generate(std::int16_t* out, std::size_t n) {
    run(n, [out](std::size_t i, std::int32_t sum) { out[i] = dac_value_of_sum(sum); });
}

void Opl2Synth::generate_words(DacWord* out, std::size_t n) {
    run(n, [out](std::size_t i, std::int32_t sum) { out[i] = dac_word(sum); });
}

}  // namespace opl
