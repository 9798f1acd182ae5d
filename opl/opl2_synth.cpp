#include "opl/opl2_synth.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "opl/opl2_tables.h"
#include "opl/opl2_wide.h"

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

// Timer 1 steps on the samples whose count since power-up is 3 modulo 4.
constexpr std::uint64_t kTimerGrid = 3;
// A CSM key-on reaches channels 0-5 in its sample and channels 6-8, a sample behind the
// global counters, in the next (operator index bits: modulators 0-8, carriers 9-17).
constexpr std::uint32_t kCsmSecond = 0x1C0u | 0x38000u;
constexpr std::uint32_t kCsmFirst = 0x3FFFFu & ~kCsmSecond;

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

// The noise generator with 32 bits of its past: bit i of a new step is bit 22 ^ bit 8 of the
// state before, so a bit is the XOR of those 9 and 23 places back, and so also of those 18, 23
// and 32 back, which gives 18 new bits at once. The 9 bits beyond the 23-bit state follow from
// it by the same rule run backwards.
std::uint64_t noise_history(std::uint32_t n) {
    return n | (std::uint64_t{(n ^ (n >> 9)) & 0x1FFu} << 23);
}

std::uint64_t noise_history_step(std::uint64_t h) {
    return (h << 18) | ((h ^ (h >> 5) ^ (h >> 14)) & 0x3FFFF);
}

// The envelope counter wraps at 18 bits, and the carry out of its top bit comes back in at its
// next step: past 3FFFF it reads 0, then 2.
constexpr std::uint32_t kEgCounterMask = 0x3FFFF;
inline void step_eg_counter(std::uint32_t& eg, bool& carry) {
    const std::uint32_t next = eg + 1 + (carry ? 1u : 0u);
    carry = next > kEgCounterMask;
    eg = next & kEgCounterMask;
}

// Which envelope tick a count is: one more than its trailing zeros (0 past 12, and for 0).
inline unsigned eg_tick_rank(std::uint32_t eg) {
    const auto zeros = static_cast<unsigned>(std::countr_zero(eg));
    return zeros > 12 ? 0 : zeros + 1;
}

unsigned effective_rate(unsigned rate_reg, unsigned key_scale) {
    if (rate_reg == 0) return 0;
    const unsigned rate = rate_reg * 4 + key_scale;
    return rate < 64 ? rate : 60 + (rate & 3);
}

std::int16_t wave_output(const Opl2Tables& t, unsigned wave, unsigned phase, unsigned attenuation) {
    return t.output_of_level[t.wave_level[wave][phase & 0x3FF] + (attenuation << 3)];
}

}  // namespace

Opl2Synth::Opl2Synth() : tables_(&opl2_tables()), path_(wide::default_path()) {
    counters_ = Counters{};
    clear_chip_state();
    for (int i = 0; i < kSamplesUnderReset; ++i) step_counters(true);
    run(kSamplesAfterReset, [](std::size_t, const std::int32_t*, int) {});
    pending_sum_ = 0;
    noise_ = 0;
    for (int i = 0; i < kNoiseStepsBeforeFirstSample; ++i) noise_ = noise_step(noise_);
}

void Opl2Synth::clear_chip_state() {
    regs_.fill(0);
    ops_.fill(Operator{});
    channels_.fill(ChannelRegs{});
    late_channels_.fill(ChannelRegs{});
    late_feedback_.fill(0);
    late_bd_ = late_08_ = 0;
    late_pending_ = false;
    deferred_count_ = 0;
    timer1_preset_ = timer1_counter_ = 0;
    timer1_running_ = csm_pending_ = timer1_skip_step_ = timer1_stop_after_step_ = false;
    csm_keys_ = csm_next_ = 0;
    counters_.tremolo_pos = 0;
    counters_.eg = 0;
    counters_.eg_carry = false;
    counters_.eg_odd = false;
    counters_.eg_rank = 0;
    counters_.eg_low = 0;
    previous_counters_ = counters_;
    cymbal_bits_ = 0;
    pending_sum_ = 0;
    refresh_all();
}

void Opl2Synth::reset() { clear_chip_state(); }

bool Opl2Synth::use_path(wide::Path path) {
    path_ = wide::supported(path) ? path : wide::Path::scalar;
    return path_ == path;
}

bool Opl2Synth::use_wide(bool wide) {
    if (!wide) return use_path(wide::Path::scalar);
    return use_path(wide::supported(wide::Path::avx512) ? wide::Path::avx512 : wide::Path::avx2);
}

bool Opl2Synth::silent() const {
    if (pending_sum_ != 0 || late_pending_ || deferred_count_ || csm_pending_) return false;
    for (const Operator& op : ops_) {
        if (op.keyed || op.stage != kRelease || op.level != 0x1FF) return false;
    }
    return true;
}

void Opl2Synth::write(std::uint8_t reg, std::uint8_t value) {
    const unsigned row = reg & 0xF0, low = reg & 0x0F;
    if (row >= 0xA0 && row <= 0xC0) {
        // The channel decoder ignores part of the address: xE and xF are channels 0 and 1, x9-xB
        // reach channels 0-2 in a later slot of the sample, a sample after their own addresses.
        if (low >= 0x0E) {
            reg = static_cast<std::uint8_t>(reg - 0x0E);
        } else if (low >= 0x09 && low <= 0x0B) {
            defer(static_cast<std::uint8_t>(reg - 0x09), value);
            return;
        }
    }
    apply_write(reg, value);
}

void Opl2Synth::defer(std::uint8_t reg, std::uint8_t value) {
    if (deferred_count_ == deferred_.size()) {
        apply_write(reg, value);  // a burst the table cannot hold lands a sample early
        return;
    }
    deferred_[deferred_count_++] = {reg, value};
}

void Opl2Synth::apply_write(std::uint8_t reg, std::uint8_t value) {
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
        refresh_operator(modulator_slot(static_cast<int>(ch)));
        if (ch < 3 || (row == 0xC0 && ch < 6)) late_pending_ = true;
        return;
    }
    switch (reg) {
    case 0x01:
    case 0x03:
        regs_[reg] = value;  // test bits, wave-select enable, timer 2: no part of the sound
        break;
    case 0x02:
        regs_[reg] = value;
        timer1_preset_ = value;
        break;
    case 0x04:
        if (value & 0x80) break;  // the flags' reset: nothing of the sound
        regs_[reg] = value;
        // The start bit is latched once a sample and reaches the counter after that sample's
        // step: written before a step, a start misses it and a stop still lets it count.
        if (((kTimerGrid - samples_run_) & 3) == 0) {
            timer1_skip_step_ = (value & 1) && !timer1_running_;
            timer1_stop_after_step_ = !(value & 1) && timer1_running_;
            if (timer1_stop_after_step_) break;
        } else {
            timer1_skip_step_ = timer1_stop_after_step_ = false;
        }
        set_timer1_running(value & 1);
        break;
    case 0x08:
    case 0xBD:
        regs_[reg] = value;
        refresh_all();
        late_pending_ = true;
        break;
    default:
        break;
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
    // The modulators of channels 3-5 see their feedback a sample late, those of channels 6 and 7
    // the global registers.
    const unsigned feedback = carrier ? 0 : (ch >= 3 && ch < 6) ? late_feedback_[ch - 3] : view.feedback;
    const bool late_globals = !carrier && (ch == 6 || ch == 7);
    const std::uint8_t bd = late_globals ? late_bd_ : regs_[0xBD];
    const std::uint8_t r08 = late_globals ? late_08_ : regs_[0x08];
    const unsigned off = offset_of_slot(slot);
    const std::uint8_t r20 = regs_[0x20 + off], r40 = regs_[0x40 + off], r60 = regs_[0x60 + off],
                       r80 = regs_[0x80 + off];
    const bool rhythm = regs_[0xBD] & 0x20;

    // Key scale rate: block and one F-number bit (bit 9, or bit 8 with note select).
    const unsigned nts = (r08 >> 6) & 1;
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
    const unsigned vib_shift = (bd & 0x40) ? 0 : 1;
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
    op.tremolo_shift = (bd & 0x80) ? 2 : 4;
    op.wave = regs_[0xE0 + off] & 3;

    bool drum_key = false;
    // The drum keys are gated by the rhythm bit a sample late: keys set in the write that turns
    // rhythm mode on act a sample late, those in the write that ends it still for one sample.
    const std::uint8_t drums = (late_bd_ & 0x20) ? regs_[0xBD] : 0;
    const std::uint8_t late_drums = (late_bd_ & 0x20) ? late_bd_ : 0;
    switch (slot) {
    case kBassDrumModulator: drum_key = late_drums & 0x10; break;
    case carrier_slot(6): drum_key = drums & 0x10; break;
    case kHiHat: drum_key = late_drums & 0x01; break;
    case modulator_slot(8): drum_key = drums & 0x04; break;   // tom-tom
    case carrier_slot(7): drum_key = drums & 0x08; break;     // snare drum
    case carrier_slot(8): drum_key = drums & 0x02; break;     // top cymbal
    default: break;
    }
    op.keyed = view.key || drum_key || ((csm_keys_ >> index_of_slot(slot)) & 1);

    const bool rhythm_channel = rhythm && ch >= 6;
    // Hi-hat/snare and tom-tom/cymbal: no FM, no feedback (the hi-hat by its late view).
    const bool drum_pair = (carrier ? rhythm : (bd & 0x20) != 0) && ch == 7;
    if (carrier) {
        op.heard_weight = rhythm_channel ? 2 : 1;
        op.feedback_shift = 0;
        op.feeds_carrier = false;
    } else {
        op.heard_weight = rhythm_channel ? (ch == 6 ? 0 : 2) : (view.additive ? 1 : 0);
        op.feedback_shift = (feedback && !drum_pair) ? static_cast<std::uint8_t>(9 - feedback) : 0;
        op.feeds_carrier = !view.additive;
    }
}

void Opl2Synth::apply_late_view() {
    for (int c = 0; c < 3; ++c) late_channels_[c] = channels_[c];
    for (int c = 0; c < 3; ++c) late_feedback_[c] = channels_[3 + c].feedback;
    late_bd_ = regs_[0xBD];
    late_08_ = regs_[0x08];
    for (int c = 0; c < 9; ++c) refresh_operator(modulator_slot(c));
    for (int c = 6; c < 9; ++c) refresh_operator(carrier_slot(c));
    late_pending_ = false;
}

void Opl2Synth::step_counters(bool ic_held) { advance(counters_, ic_held); }

void Opl2Synth::advance(Counters& c, bool ic_held) {
    if (!ic_held) {
        if (c.eg_odd) {
            c.eg_rank = static_cast<std::uint8_t>(eg_tick_rank(c.eg));
            c.eg_low = static_cast<std::uint8_t>(c.eg & 3);
            step_eg_counter(c.eg, c.eg_carry);
        }
        c.eg_odd = !c.eg_odd;
        if ((c.lfo & 0x3F) == 0) c.tremolo_pos = static_cast<std::uint8_t>((c.tremolo_pos + 1) % 210);
    }
    if ((c.lfo & 0x3FF) == 0x3FF) c.vibrato_pos = (c.vibrato_pos + 1) & 7;
    c.lfo = (c.lfo + 1) & 0x3FF;
}

// The counters n samples on (n <= 64, outside the IC pulse) at once: the tremolo and vibrato
// positions step at most once in that many samples, the envelope counter on every other one.
void Opl2Synth::advance_by(Counters& c, int n) {
    if (n <= 0) return;
    const int first_odd = c.eg_odd ? 0 : 1;
    const int ticks = n > first_odd ? (n - first_odd + 1) / 2 : 0;
    if (ticks) {
        std::uint32_t last = c.eg + static_cast<std::uint32_t>(ticks) - 1;
        if (!c.eg_carry && last < kEgCounterMask) {
            c.eg = last + 1;
        } else {
            for (int i = 0; i < ticks; ++i) {
                last = c.eg;
                step_eg_counter(c.eg, c.eg_carry);
            }
        }
        c.eg_rank = static_cast<std::uint8_t>(eg_tick_rank(last));
        c.eg_low = static_cast<std::uint8_t>(last & 3);
    }
    c.eg_odd = c.eg_odd != ((n & 1) != 0);
    // The tremolo steps after the sample whose LFO count is a multiple of 64, the vibrato after
    // the one at 0x3FF.
    if (((64u - (c.lfo & 0x3Fu)) & 0x3Fu) < static_cast<unsigned>(n)) {
        c.tremolo_pos = static_cast<std::uint8_t>(c.tremolo_pos == 209 ? 0 : c.tremolo_pos + 1);
    }
    if (((0x3FFu - c.lfo) & 0x3FFu) < static_cast<unsigned>(n)) c.vibrato_pos = (c.vibrato_pos + 1) & 7;
    c.lfo = static_cast<std::uint16_t>((c.lfo + n) & 0x3FF);
}

// The counters over the n samples of a block, and the vibrato positions channels 0-5 (group
// 0) and 6-8 (group 1, a sample behind) see in them.
void Opl2Synth::advance_counters(int n, std::array<VibratoRun, 2>& vibrato) {
    const Counters first = previous_counters_;
    const unsigned start = counters_.vibrato_pos;
    const int change = static_cast<int>((0x3FFu - counters_.lfo) & 0x3FFu) + 1;  // first sample after a step
    vibrato[0] = change < n ? VibratoRun{start, (start + 1) & 7, change} : VibratoRun{start, start, n};
    if (first.vibrato_pos != start) {
        vibrato[1] = {first.vibrato_pos, start, 1 < n ? 1 : n};
    } else {
        vibrato[1] = {start, vibrato[0].second, change + 1 < n ? change + 1 : n};
    }
    advance_by(counters_, n - 1);
    previous_counters_ = counters_;
    advance_by(counters_, 1);
}

// The noise generator over n samples: stepped where a drum may hear it, else jumped.
void Opl2Synth::advance_noise(int n) {
    if (noise_ == 0) {
        for (int k = 0; k < n; ++k) noise_ = noise_sample_step(noise_);
        return;
    }
    const auto& columns = tables_->noise_jump[static_cast<std::size_t>(n)];
    std::uint32_t next = 0;
    for (unsigned bit = 0; bit < 23; ++bit) next ^= columns[bit] & (0u - ((noise_ >> bit) & 1u));
    noise_ = next;
}

// One envelope step of one operator. The output of the sample uses what the level was before
// the step (with TL, KSL and tremolo), written to attenuation; returns ~0 if the operator is
// heard in this sample, 0 if its envelope is off.
inline std::int32_t Opl2Synth::envelope_step(const Operator& op, Envelope& env, const std::uint8_t* eg_shift,
                                             unsigned tremolo, std::uint16_t& attenuation) {
    unsigned a = env.level + op.base_attenuation + (op.tremolo ? tremolo : 0);
    attenuation = static_cast<std::uint16_t>(a > 0x1FF ? 0x1FF : a);

    const bool keyed = op.keyed;
    unsigned level = env.level;
    int increment = 0;
    std::int32_t heard = -1;
    if (keyed && env.stage == kRelease) {
        // Key-on: attack from the current level, at once with rate 15.
        if (op.rate[kAttack] >= 60) level = 0;
        env.stage = kAttack;
    } else {
        // Within 7 units of the bottom a decaying envelope is off: silent and pinned there.
        const bool off = (level & 0x1F8) == 0x1F8;
        const unsigned shift = eg_shift[op.rate[env.stage]];
        if (env.stage == kAttack) {
            if (level == 0) {
                env.stage = kDecay;
            } else if (keyed && shift && op.rate[kAttack] < 60) {
                increment = ~static_cast<int>(level) >> (4 - shift);
            }
        } else {
            if (off) {
                level = 0x1FF;
                heard = 0;
            }
            if (env.stage == kDecay && (env.level >> 4) == op.sustain_level) {
                env.stage = kSustain;
            } else if (!off && shift) {
                increment = 1 << (shift - 1);
            }
        }
    }
    env.level = static_cast<unsigned>(static_cast<int>(level) + increment) & 0x1FF;
    if (!keyed) env.stage = kRelease;
    return heard;
}

// The samples of the block on which an envelope at this rate steps, as a bit mask. Slow rates
// step on odd samples whose envelope tick has the rank the rate asks for; rate 12 steps by the
// counter's low bits or on odd samples; faster rates step on every sample.
std::uint64_t Opl2Synth::rate_steps(int group, unsigned rate, int n) const {
    const Block::Steps& m = block_.steps[group];
    const unsigned hi = rate >> 2, lo = rate & 3;
    if (rate < 4) return 0;
    if (hi < 12) {
        return m.rank[12 - hi] | ((lo & 2) ? m.rank[13 - hi] : 0) | ((lo & 1) && hi >= 1 ? m.rank[14 - hi] : 0);
    }
    if (hi > 12) return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    std::uint64_t mask = m.odd;
    for (unsigned low = 0; low < 4; ++low) {
        if (kFastRateSteps[lo][low]) mask |= m.low[low];
    }
    return mask;
}

// The envelope of one operator over a block: per sample the attenuation its output uses and
// whether it is heard. Between the samples on which its rate steps and its stage changes the
// level stands still, so those runs are filled without stepping. Returns whether the block
// begins with a key-on (the phase then restarts).
bool Opl2Synth::envelope_block(Operator& op, int group, int n, std::uint16_t* attenuation,
                               std::int32_t* heard) {
    const std::uint8_t* timing = block_.group_eg_timing(group);
    const std::uint16_t* tremolo = block_.group_tremolo(group, op.tremolo_shift == 2);
    const auto& eg_shift = tables_->eg_shift;
    const auto step = [&](int at, Envelope& e) {
        return envelope_step(op, e, eg_shift[timing[at]].data(), tremolo[at], attenuation[at]);
    };
    Envelope env{op.level, op.stage};
    const bool key_on = op.keyed && env.stage == kRelease;
    int k = 0;
    if (key_on) {
        heard[0] = step(0, env);
        k = 1;
    }
    while (k < n) {
        const unsigned level = env.level;
        const bool attack = env.stage == kAttack;
        const bool off = (level & 0x1F8) == 0x1F8;
        if (stage_changes(op, level, env.stage)) {
            heard[k] = step(k, env);
            ++k;
            continue;
        }
        const unsigned rate = op.rate[env.stage];
        const bool moves = attack ? (op.keyed && rate < 60) : !off;
        int next = n;
        if (moves) {
            const std::uint64_t ahead = rate_steps(group, rate, n) >> k;
            if (ahead) next = k + std::countr_zero(ahead);
        }
        const std::int32_t h = (!attack && off) ? 0 : -1;
        const unsigned base = level + op.base_attenuation;
        if (op.tremolo) {
            for (int i = k; i < next; ++i) {
                const unsigned a = base + tremolo[i];
                attenuation[i]  = static_cast<std::uint16_t>(a > 0x1FF ? 0x1FF : a);
                heard[i]  = h;
            }
        } else {
            const auto a = static_cast<std::uint16_t>(base > 0x1FF ? 0x1FF : base);
            for (int i = k; i < next; ++i) {
                attenuation[i]  = a;
                heard[i]  = h;
            }
        }
        if (next < n) heard[next] = step(next, env);
        k = next + 1;
    }
    op.level = static_cast<std::uint16_t>(env.level);
    op.stage = static_cast<Stage>(env.stage);
    return key_on;
}

// The phase of one operator over a block: per sample the phase its output uses (the phase
// accumulated up to the sample before, from bit 9: readers take the 10 bits they need),
// restarting from 0 after a key-on.
void Opl2Synth::phase_block(Operator& op, const VibratoRun& v, int n, bool key_on, std::uint32_t* phase_out) {
    std::uint32_t phase = op.phase;
    phase_out[0] = phase >> 9;
    if (key_on) phase = 0;
    phase = (phase + op.step[v.at(0)]) & 0x7FFFF;
    // The vibrato position changes once in 1024 samples: the phase runs in straight lines.
    // Bits past the 19 of the phase reach only bits past the 10 its readers take.
    for (int k = 1; k < n;) {
        const unsigned pos = v.at(k);
        const int end = k < v.switch_at ? std::min(v.switch_at, n) : n;
        const std::uint32_t step = op.step[pos];
        std::uint32_t p = phase;
        for (int i = k; i < end; ++i) {
            phase_out[i] = p >> 9;
            p += step;
        }
        phase = p & 0x7FFFF;
        k = end;
    }
    op.phase = phase;
}

// The global timing of a block's samples, as channels 0-5 and 6-8 see it: the envelope timing
// state and the masks of the samples on which envelope rates step, the tremolo, the vibrato
// runs, and the noise bits the hi-hat and snare drum read (only while rhythm mode can sound).
void Opl2Synth::prepare_block(int n) {
    Block& b = block_;
    const Counters first = previous_counters_;  // sample -1, as channels 6-8 see sample 0
    const Counters start = counters_;
    // The envelope counter moves on odd samples only: each odd sample reads its tick from the
    // count it then steps, for itself and the even sample after it.
    Block::Steps m{};  // as channels 0-5 see them
    std::uint8_t* timing = b.eg_timing.data() + 1;
    timing[-1] = static_cast<std::uint8_t>(eg_timing_index(first.eg_rank, first.eg_odd, first.eg_low));
    unsigned rank = start.eg_rank, low = start.eg_low;
    std::uint32_t eg = start.eg;
    bool carry = start.eg_carry;
    int k = 0;
    if (!start.eg_odd) {
        timing[0] = static_cast<std::uint8_t>(eg_timing_index(rank, false, low));
        m.low[low] |= 1;
        k = 1;
    }
    Counters last = start;  // the envelope counter as the block's last sample sees it
    for (; k < n; k += 2) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        timing[k] = static_cast<std::uint8_t>(eg_timing_index(rank, true, low));
        m.odd |= bit;
        m.rank[rank] |= bit;
        m.low[low] |= bit;
        if (k == n - 1) {
            last.eg = eg;
            last.eg_carry = carry;
            last.eg_rank = static_cast<std::uint8_t>(rank);
            last.eg_low = static_cast<std::uint8_t>(low);
        }
        rank = eg_tick_rank(eg);
        low = eg & 3;
        step_eg_counter(eg, carry);
        if (k + 1 < n) {
            timing[k + 1] = static_cast<std::uint8_t>(eg_timing_index(rank, false, low));
            m.low[low] |= bit << 1;
        }
    }
    // Channels 6-8 see each sample's timing one sample late, the first from the counters as
    // they stood before the block.
    const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    Block::Steps& late = b.steps[1];
    late.odd = ((m.odd << 1) | (first.eg_odd ? 1 : 0)) & all;
    for (unsigned r = 0; r < 14; ++r) late.rank[r] = ((m.rank[r] << 1) | (first.eg_odd && first.eg_rank == r ? 1 : 0)) & all;
    for (unsigned l = 0; l < 4; ++l) late.low[l] = ((m.low[l] << 1) | (first.eg_low == l ? 1 : 0)) & all;
    b.steps[0] = m;

    // The tremolo position steps at most once in a block, after the sample whose LFO count is
    // a multiple of 64.
    const auto triangle = [](unsigned pos) { return pos < 105 ? pos : 210u - pos; };
    const unsigned before = triangle(start.tremolo_pos);
    const unsigned after = triangle(start.tremolo_pos == 209 ? 0u : start.tremolo_pos + 1u);
    const int change = std::min(static_cast<int>((64u - (start.lfo & 0x3Fu)) & 0x3Fu) + 1, n);
    for (int deep = 0; deep < 2; ++deep) {
        const unsigned shift = deep ? 2 : 4;
        std::uint16_t* row = b.tremolo[static_cast<std::size_t>(deep)].data();
        row[0] = static_cast<std::uint16_t>(triangle(first.tremolo_pos) >> shift);
        std::fill(row + 1, row + 1 + change, static_cast<std::uint16_t>(before >> shift));
        std::fill(row + 1 + change, row + 1 + n, static_cast<std::uint16_t>(after >> shift));
    }

    const bool drums = (regs_[0xBD] & 0x20) || (late_bd_ & 0x20);
    if (drums) {
        std::uint64_t noise = noise_history(noise_);
        for (int i = 0; i < n; ++i) {
            b.hihat_noise[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((noise >> 8) & 1);  // when the hi-hat's slot comes
            b.snare_noise[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((noise >> 5) & 1);  // three slots later
            noise = noise_history_step(noise);
        }
        noise_ = static_cast<std::uint32_t>(noise & 0x7FFFFF);
    } else {
        advance_noise(n);
    }
    advance_counters(n, b.vibrato);
    // The envelope counter as stepped here, sample by sample.
    counters_.eg = eg;
    counters_.eg_carry = carry;
    counters_.eg_rank = static_cast<std::uint8_t>(rank);
    counters_.eg_low = static_cast<std::uint8_t>(low);
    if (((n - 1) & 1) != (start.eg_odd ? 0 : 1)) {
        // The last sample is even: it sees the counter as it stands after the block.
        last.eg = eg;
        last.eg_carry = carry;
        last.eg_rank = static_cast<std::uint8_t>(rank);
        last.eg_low = static_cast<std::uint8_t>(low);
    }
    previous_counters_.eg = last.eg;
    previous_counters_.eg_carry = last.eg_carry;
    previous_counters_.eg_rank = last.eg_rank;
    previous_counters_.eg_low = last.eg_low;
    std::fill_n(b.rest.begin(), n, 0);
    std::fill_n(b.early.begin(), n, 0);
}

// An operator that is released and fully attenuated stays so until a key-on, which cannot come
// within a block: only its phase runs, and its output is 0 or -1 by the phase's half.
bool Opl2Synth::idle(const Operator& op) { return op.stage == kRelease && op.level == 0x1FF && !op.keyed; }

void Opl2Synth::run_idle_phase(Operator& op, const VibratoRun& v, int from, int to) {
    const int split = std::clamp(v.switch_at, from, std::max(from, to));
    const auto before = static_cast<std::uint32_t>(split - from);
    const auto after = static_cast<std::uint32_t>(std::max(to - split, 0));
    op.phase = (op.phase + before * op.step[v.first] + after * op.step[v.second]) & 0x7FFFF;
}

// The modulators of channels 0 .. count-1 over n samples: envelopes and phases first, then the
// outputs of all of them together, sample by sample, so that their feedback chains (each output
// depends on the two before it) run side by side. What a modulator hands its carrier goes to
// block_.mod_out; what is heard of it to the output sums of its channel's group.
void Opl2Synth::run_modulators(int count, int n) {
    const Opl2Tables& tables = *tables_;
    Block& b = block_;
    std::array<int, kChannels> active{};
    int active_count = 0;
    unsigned key_ons = 0;  // lanes of the wide loop
    // On the scalar loops, the rows of each modulator: feedback chains from the first row,
    // the others from the last.
    std::array<int, kChannels> row_of{};
    std::array<int, kChannels> chained{};
    int chain_count = 0, plain_count = 0;
    for (int ch = 0; ch < count; ++ch) {
        Operator& mod = ops_[ch];
        const int group = ch < 6 ? 0 : 1;
        const VibratoRun& v = b.vibrato[group];
        if (idle(mod) && (idle(ops_[9 + ch]) || !mod.feeds_carrier) && mod.feedback_shift == 0) {
            // Silent and feeding nothing: the phase runs, and the last two outputs are kept for
            // a later note's feedback.
            const int tail = std::max(0, n - 2);
            run_idle_phase(mod, v, 0, tail);
            for (int k = tail; k < n; ++k) {
                mod.prev_out = mod.out;
                mod.out = wave_output(tables, mod.wave, mod.phase >> 9, 0x1FF);
                mod.phase = (mod.phase + mod.step[v.at(k)]) & 0x7FFFF;
            }
            b.mod_out[ch].fill(0);
            continue;
        }
        if (block_path_ == wide::Path::avx512) {
            const int lane = active_count;
            if (envelope_block(mod, group, n, b.attenuation[ch].data(), b.heard[ch].data())) key_ons |= 1u << lane;
        } else {
            const int row = mod.feedback_shift ? chain_count : kChannels - 1 - plain_count;
            if (mod.feedback_shift) chained[chain_count++] = ch;
            else ++plain_count;
            row_of[ch] = row;
            Block::ModulatorRows& rows = b.modulator_rows[static_cast<std::size_t>(row)];
            const bool key_on = envelope_block(mod, group, n, rows.attenuation.data(), b.heard[ch].data());
            phase_block(mod, v, n, key_on, rows.phase.data());
        }
        active[active_count++] = ch;
    }
    // On AVX2 the modulators run as on the scalar path: their feedback chains wait on each
    // output's two ROM reads, which gathers make slower, not faster.
    if (block_path_ == wide::Path::avx512) {
        if (active_count) wide_modulator_outputs(active.data(), active_count, key_ons, n);
        return;
    }
    run_feedback_chains(chained.data(), chain_count, n);
    // Then, sample-parallel, the modulators without feedback, what each modulator hands its
    // carrier and what is heard of it.
    for (int i = 0; i < active_count; ++i) {
        const int ch = active[i];
        Operator& mod = ops_[ch];
        Block::ModulatorRows& rows = b.modulator_rows[static_cast<std::size_t>(row_of[ch])];
        std::int16_t* out = rows.out.data();
        if (!mod.feedback_shift) {
            const std::uint16_t* wave = tables.wave_level[mod.wave].data();
            const std::int16_t* output = tables.output_of_level.data();
            for (int k = 0; k < n; ++k) {
                out[k] = output[wave[rows.phase[static_cast<std::size_t>(k)] & 0x3FF] +
                                (static_cast<unsigned>(rows.attenuation[static_cast<std::size_t>(k)]) << 3)];
            }
            mod.prev_out = n >= 2 ? out[n - 2] : mod.out;
            mod.out = out[n - 1];
        }
        std::int16_t* to_carrier = b.mod_out[ch].data();
        if (mod.feeds_carrier) std::copy_n(out, n, to_carrier);
        else std::fill_n(to_carrier, n, std::int16_t{0});
        if (const int weight = mod.heard_weight) {
            std::int32_t* sums = ch < 6 ? b.rest.data() : b.early.data();
            const std::int32_t* heard = b.heard[ch].data();
            for (int k = 0; k < n; ++k) sums[k] += heard[k] & (weight * out[k]);
        }
    }
}

// The feedback chains side by side in groups of up to seven, as even as they come: each output
// waits on the two before it and two ROM reads, so one chain alone leaves the CPU mostly idle.
void Opl2Synth::run_feedback_chains(const int* channels, int count, int n) {
    for (int first = 0; first < count;) {
        const int left = count - first;
        const int groups = (left + 6) / 7;
        const int size = (left + groups - 1) / groups;
        switch (size) {
        case 1: feedback_chains<1>(channels + first, first, n); break;
        case 2: feedback_chains<2>(channels + first, first, n); break;
        case 3: feedback_chains<3>(channels + first, first, n); break;
        case 4: feedback_chains<4>(channels + first, first, n); break;
        case 5: feedback_chains<5>(channels + first, first, n); break;
        case 6: feedback_chains<6>(channels + first, first, n); break;
        default: feedback_chains<7>(channels + first, first, n); break;
        }
        first += size;
    }
}

template <int N>
void Opl2Synth::feedback_chains(const int* channels, int first_row, int n) {
    const Opl2Tables& tables = *tables_;
    const std::int16_t* output = tables.output_of_level.data();
    Block::ModulatorRows* rows = &block_.modulator_rows[static_cast<std::size_t>(first_row)];
    std::array<int, N> out, prev_out;
    std::array<unsigned, N> shift;
    std::array<const std::uint16_t*, N> wave;
    for (int j = 0; j < N; ++j) {
        const Operator& mod = ops_[channels[j]];
        out[j] = mod.out;
        prev_out[j] = mod.prev_out;
        shift[j] = mod.feedback_shift;
        wave[j] = tables.wave_level[mod.wave].data();
    }
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < N; ++j) {
            const int feedback = (prev_out[j] + out[j]) >> shift[j];
            prev_out[j] = out[j];
            // Two dependent reads per output, and no steps between them but the envelope's add.
            const unsigned level = wave[j][(rows[j].phase[static_cast<std::size_t>(k)] + static_cast<unsigned>(feedback)) & 0x3FF];
            out[j] = output[level + (static_cast<unsigned>(rows[j].attenuation[static_cast<std::size_t>(k)]) << 3)];
            rows[j].out[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(out[j]);
        }
    }
    for (int j = 0; j < N; ++j) {
        Operator& mod = ops_[channels[j]];
        mod.out = static_cast<std::int16_t>(out[j]);
        mod.prev_out = static_cast<std::int16_t>(prev_out[j]);
    }
}

// The same on the wide loop: envelopes transposed into lanes (phases run in the loop itself),
// then the outputs transposed back into rows for the carriers and the output sums.
void Opl2Synth::wide_modulator_outputs(const int* channels, int count, unsigned key_ons, int n) {
    Block& b = block_;
    wide::ModulatorLanes lanes{};
    lanes.key_on = static_cast<std::uint16_t>(key_ons);
    std::array<const std::uint16_t*, 16> attenuation{};
    for (int j = 0; j < count; ++j) {
        const Operator& mod = ops_[channels[j]];
        const int group = channels[j] < 6 ? 0 : 1;
        lanes.wave[j] = mod.wave;
        lanes.feedback_shift[j] = mod.feedback_shift;
        lanes.out[j] = mod.out;
        lanes.prev_out[j] = mod.prev_out;
        lanes.phase[j] = mod.phase;
        const VibratoRun& v = b.vibrato[group];
        lanes.step_before[j] = mod.step[v.first];
        lanes.step_after[j] = mod.step[v.second];
        lanes.switch_at[j] = static_cast<std::uint32_t>(v.switch_at);
        attenuation[j] = b.attenuation[channels[j]].data();
    }
    wide::rows_to_lanes(attenuation.data(), &b.lane_attenuation[0][0], n);
    wide::modulators(*tables_, lanes, &b.lane_attenuation[0][0], &b.lane_out[0][0], n);
    // What each hands its carrier and what is heard of it, back in rows.
    std::array<std::array<std::int16_t, kBlock>, kChannels> heard_out;
    std::array<std::int16_t*, 16> rows{};
    for (int j = 0; j < count; ++j) {
        const int ch = channels[j];
        Operator& mod = ops_[ch];
        mod.out = lanes.out[j];
        mod.prev_out = lanes.prev_out[j];
        mod.phase = lanes.phase[j];
        std::int16_t* mod_out = b.mod_out[ch].data();
        const bool sounds_carrier = mod.feeds_carrier && !idle(ops_[9 + ch]);  // an idle carrier reads nothing of it
        if (!mod.feeds_carrier) std::fill_n(mod_out, n, std::int16_t{0});
        if (sounds_carrier) rows[j] = mod_out;
        else if (mod.heard_weight) rows[j] = heard_out[j].data();
    }
    wide::lanes_to_rows(&b.lane_out[0][0], rows.data(), n);
    for (int j = 0; j < count; ++j) {
        const int ch = channels[j];
        if (const int weight = ops_[ch].heard_weight) {
            std::int32_t* sums = ch < 6 ? b.rest.data() : b.early.data();
            const std::int32_t* heard = b.heard[ch].data();
            const std::int16_t* out = rows[j];
            for (int k = 0; k < n; ++k) sums[k] += heard[k] & (weight * out[k]);
        }
    }
}

// The carriers of channels 0 .. count-1 over n samples, modulated by what their modulators
// handed them. On the wide path they run together once their envelopes are known.
void Opl2Synth::run_carriers(int count, int n) {
    const Opl2Tables& tables = *tables_;
    Block& b = block_;
    std::array<wide::Carrier, kChannels> list;
    std::array<int, kChannels> listed;
    int listed_count = 0;
    for (int ch = 0; ch < count; ++ch) {
        Operator& car = ops_[9 + ch];
        const int group = ch < 6 ? 0 : 1;
        const VibratoRun& v = b.vibrato[group];
        if (idle(car)) {
            // Nothing of an idle carrier is heard or kept but its phase.
            run_idle_phase(car, v, 0, n);
            continue;
        }
        std::uint16_t* attenuation = b.attenuation[9 + ch].data();
        std::int32_t* heard = b.heard[9 + ch].data();
        const bool key_on = envelope_block(car, group, n, attenuation, heard);
        const std::int16_t* modulation = b.mod_out[ch].data();
        const int weight = car.heard_weight;
        if (block_path_ != wide::Path::scalar) {
            const wide::PhaseRun run{car.phase, car.step[v.first], car.step[v.second], v.switch_at, key_on};
            list[listed_count] = {car.wave, weight, run, modulation, attenuation, heard};
            listed[listed_count++] = ch;
            continue;
        }
        std::uint32_t* phase = b.phase[9 + ch].data();
        phase_block(car, v, n, key_on, phase);
        const std::uint16_t* wave = tables.wave_level[car.wave].data();
        const std::int16_t* output = tables.output_of_level.data();
        int out = car.out;
        for (int k = 0; k < n; ++k) {
            out = output[wave[(phase[k] + static_cast<unsigned>(modulation[k])) & 0x3FF] + (static_cast<unsigned>(attenuation[k]) << 3)];
            b.rest[k] += heard[k] & (weight * out);
        }
        car.out = static_cast<std::int16_t>(out);
    }
    if (listed_count) {
        std::array<std::uint32_t, kChannels> phase;
        if (block_path_ == wide::Path::avx512) {
            wide::carriers(tables, list.data(), listed_count, phase.data(), b.rest.data(), n);
        } else {
            wide::avx2::carriers(tables, list.data(), listed_count, phase.data(), b.rest.data(), n);
        }
        for (int i = 0; i < listed_count; ++i) ops_[9 + listed[i]].phase = phase[i];
    }
}

// Hi-hat and snare drum (channel 7), tom-tom and top cymbal (channel 8) in rhythm mode, each
// heard with weight 2 and without FM or feedback. The hi-hat, snare and cymbal replace their
// phase with bits of the channel 7 and 8 phases and the noise generator; the hi-hat sees the
// cymbal's bits of the previous sample.
void Opl2Synth::run_percussion(int n) {
    const Opl2Tables& tables = *tables_;
    const VibratoRun& t = block_.vibrato[1];
    Block& b = block_;
    Operator& hihat = ops_[7];
    Operator& snare = ops_[16];
    Operator& tom = ops_[8];
    Operator& cymbal = ops_[17];
    std::array<std::uint16_t, kBlock> hh_att, sd_att, tt_att, tc_att;
    std::array<std::uint32_t, kBlock> hh_phase, tc_phase, tt_phase, sd_phase;
    std::array<std::int32_t, kBlock> hh_heard, sd_heard, tt_heard, tc_heard;
    const bool hihat_melodic = !(late_bd_ & 0x20);
    phase_block(hihat, t, n, envelope_block(hihat, 1, n, hh_att.data(), hh_heard.data()), hh_phase.data());
    phase_block(snare, t, n, envelope_block(snare, 1, n, sd_att.data(), sd_heard.data()), sd_phase.data());
    phase_block(tom, t, n, envelope_block(tom, 1, n, tt_att.data(), tt_heard.data()), tt_phase.data());
    phase_block(cymbal, t, n, envelope_block(cymbal, 1, n, tc_att.data(), tc_heard.data()), tc_phase.data());
    for (int k = 0; k < n; ++k) {
        const unsigned h = hh_phase[k], c = tc_phase[k];
        const unsigned hh2 = (h >> 2) & 1, hh3 = (h >> 3) & 1, hh7 = (h >> 7) & 1, hh8 = (h >> 8) & 1;
        const unsigned old_tc3 = cymbal_bits_ & 1, old_tc5 = (cymbal_bits_ >> 1) & 1;
        const unsigned hh_mix = (hh2 ^ hh7) | (hh3 ^ old_tc5) | (old_tc3 ^ old_tc5);
        const unsigned tc3 = (c >> 3) & 1, tc5 = (c >> 5) & 1;
        const unsigned tc_mix = (hh2 ^ hh7) | (hh3 ^ tc5) | (tc3 ^ tc5);
        cymbal_bits_ = static_cast<std::uint8_t>(tc3 | (tc5 << 1));

        // The feedback history of the hi-hat and tom-tom stands still in rhythm mode. They see the
        // mode a sample late: in the sample that starts it the hi-hat keeps its melodic phase and
        // both their feedback (from the history, which that sample already leaves alone).
        std::int16_t hh_out;
        if (hihat_melodic) {
            const int feedback = hihat.feedback_shift ? (hihat.prev_out + hihat.out) >> hihat.feedback_shift : 0;
            hh_out = wave_output(tables, hihat.wave, h + static_cast<unsigned>(feedback), hh_att[k]);

        } else {
            const unsigned hh_in = (hh_mix << 9) | ((hh_mix ^ b.hihat_noise[k]) ? 0xD0u : 0x34u);
            hh_out = wave_output(tables, hihat.wave, hh_in, hh_att[k]);
        }
        snare.out = wave_output(tables, snare.wave, (hh8 << 9) | ((hh8 ^ b.snare_noise[k]) << 8), sd_att[k]);
        const int tt_feedback = hihat_melodic && tom.feedback_shift ? (tom.prev_out + tom.out) >> tom.feedback_shift : 0;
        const std::int16_t tt_out = wave_output(tables, tom.wave, tt_phase[k] + static_cast<unsigned>(tt_feedback), tt_att[k]);

        cymbal.out = wave_output(tables, cymbal.wave, (tc_mix << 9) | 0x100u, tc_att[k]);

        b.early[k] += (hh_heard[k] & (2 * hh_out)) + (tt_heard[k] & (2 * tt_out));
        b.rest[k] += (sd_heard[k] & (2 * snare.out)) + (tc_heard[k] & (2 * cymbal.out));
    }
}

// The hi-hat and tom-tom in the sample that ends rhythm mode (n is 1): they still see it, with
// the hi-hat's phase and neither's feedback, while their carriers and the output are melodic
// again. Their outputs of this sample start the feedback history anew.
void Opl2Synth::run_late_drum_modulators(int n) {
    const Opl2Tables& tables = *tables_;
    const VibratoRun& t = block_.vibrato[1];
    Block& b = block_;
    Operator& hihat = ops_[7];
    Operator& tom = ops_[8];
    std::array<std::uint16_t, kBlock> hh_att, tt_att;
    std::array<std::uint32_t, kBlock> hh_phase, tt_phase;
    std::array<std::int32_t, kBlock> hh_heard, tt_heard;
    phase_block(hihat, t, n, envelope_block(hihat, 1, n, hh_att.data(), hh_heard.data()), hh_phase.data());
    phase_block(tom, t, n, envelope_block(tom, 1, n, tt_att.data(), tt_heard.data()), tt_phase.data());
    for (int k = 0; k < n; ++k) {
        const unsigned h = hh_phase[k];
        const unsigned hh2 = (h >> 2) & 1, hh3 = (h >> 3) & 1, hh7 = (h >> 7) & 1;
        const unsigned old_tc3 = cymbal_bits_ & 1, old_tc5 = (cymbal_bits_ >> 1) & 1;
        const unsigned hh_mix = (hh2 ^ hh7) | (hh3 ^ old_tc5) | (old_tc3 ^ old_tc5);
        const unsigned hh_in = (hh_mix << 9) | ((hh_mix ^ b.hihat_noise[k]) ? 0xD0u : 0x34u);
        const std::int16_t outs[2] = {wave_output(tables, hihat.wave, hh_in, hh_att[k]),
                                      wave_output(tables, tom.wave, tt_phase[k], tt_att[k])};
        const std::int32_t heard[2] = {hh_heard[k], tt_heard[k]};
        for (int i = 0; i < 2; ++i) {
            Operator& mod = ops_[7 + i];
            mod.prev_out = mod.out;
            mod.out = outs[i];
            b.mod_out[7 + i][k] = mod.feeds_carrier ? outs[i] : std::int16_t{0};
            b.early[k] += heard[i] & (mod.heard_weight * outs[i]);
        }
    }
}

// n samples of the chip's processing (n <= kBlock, no writes among them), channel by channel.
// Each output sample is the previous sample's sum completed with the directly heard channel
// 6-8 modulators of this one.
// A silent chip (every operator idle, nothing pending, no rhythm mode) over n samples: the
// counters and the noise generator step, the phases run, and the modulators keep their last
// outputs (0 or -1, through feedback where they have it) for the next note. The output is 0.
bool Opl2Synth::run_silent_block(int n) {
    // In rhythm mode only once every operator sees it (no switch under way).
    const bool rhythm = regs_[0xBD] & 0x20;
    if (pending_sum_ != 0 || (rhythm && (late_pending_ || !(late_bd_ & 0x20)))) return false;
    for (const Operator& op : ops_) {
        if (!idle(op)) return false;
    }
    std::array<VibratoRun, 2> vibrato;
    advance_noise(n);
    advance_counters(n, vibrato);
    const Opl2Tables& tables = *tables_;
    // Only the sine has a negative half: a silent operator of another wave outputs 0 throughout,
    // and feedback of 0 changes nothing. A silent sine with feedback outputs 0 or -1, and its
    // feedback is -1 where either of its last two outputs was: those chains run side by side.
    std::array<int, kChannels> chained;
    int chain_count = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        const VibratoRun& v = vibrato[ch < 6 ? 0 : 1];
        Operator& mod = ops_[ch];
        if (rhythm && ch >= 7) {
            run_idle_phase(mod, v, 0, n);  // the hi-hat and tom-tom keep their feedback history
            continue;
        }
        if (mod.feedback_shift != 0 && mod.wave == 0) {
            chained[chain_count++] = ch;
            continue;
        }
        const int tail = std::max(0, n - 2);
        run_idle_phase(mod, v, 0, tail);
        for (int k = tail; k < n; ++k) {
            mod.prev_out = mod.out;
            mod.out = wave_output(tables, mod.wave, mod.phase >> 9, 0x1FF);
            mod.phase = (mod.phase + mod.step[v.at(k)]) & 0x7FFFF;
        }
    }
    // Nothing of those outputs is heard: only the last two count, for a later note's feedback.
    // Feedback changes an output only where the phase stands exactly at a half-wave's start, so
    // a chain is run only from the last two samples before the end where it does not.
    for (int j = 0; j < chain_count; ++j) {
        Operator& mod = ops_[chained[j]];
        const VibratoRun& v = vibrato[chained[j] < 6 ? 0 : 1];
        const int switch_at = v.switch_at;
        const std::uint32_t before = mod.step[v.first];
        const std::uint32_t after = mod.step[v.second];
        const std::uint32_t start = mod.phase;
        // The 10-bit phase sample k uses: the steps of the samples before it added.
        const auto phase_at = [&](int k) {
            const auto steps_before = static_cast<std::uint32_t>(std::min(k, switch_at));
            const auto steps_after = static_cast<std::uint32_t>(std::max(k - switch_at, 0));
            return (start + steps_before * before + steps_after * after) & 0x7FFFF;
        };
        const auto exact = [&](int k) { return ((phase_at(k) >> 9) & 0x1FF) != 0; };
        int from = 0;
        for (int k = n; k >= 2; --k) {
            if (exact(k - 1) && exact(k - 2)) {
                from = k;
                break;
            }
        }
        int out = mod.out, prev_out = mod.prev_out;
        if (from) {
            out = -static_cast<int>((phase_at(from - 1) >> 18) & 1u);
            prev_out = -static_cast<int>((phase_at(from - 2) >> 18) & 1u);
        }
        for (int k = from; k < n; ++k) {
            const int feedback = (prev_out + out) >> mod.feedback_shift;
            prev_out = out;
            out = -static_cast<int>((((phase_at(k) >> 9) + static_cast<unsigned>(feedback)) >> 9) & 1u);
        }
        mod.out = static_cast<std::int16_t>(out);
        mod.prev_out = static_cast<std::int16_t>(prev_out);
        mod.phase = phase_at(n);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const VibratoRun& v = vibrato[ch < 6 ? 0 : 1];
        Operator& car = ops_[9 + ch];
        if (rhythm && ch == 8) {
            // The hi-hat of the next sample reads the top cymbal's phase bits of the last one.
            run_idle_phase(car, v, 0, n - 1);
            const unsigned c = car.phase >> 9;
            cymbal_bits_ = static_cast<std::uint8_t>(((c >> 3) & 1) | (((c >> 5) & 1) << 1));
            run_idle_phase(car, v, n - 1, n);
        } else {
            run_idle_phase(car, v, 0, n);
        }
    }
    return true;
}

const std::int32_t* Opl2Synth::run_block(int n) {
    if (run_silent_block(n)) return nullptr;
    prepare_block(n);
    const bool rhythm = regs_[0xBD] & 0x20;
    const int fm_channels = rhythm ? 7 : 9;  // in rhythm mode the bass drum is still an FM pair
    // A wide loop pays for its setup and its transposes per block: with two channels or fewer
    // sounding the scalar loops are faster.
    int sounding = 0;
    for (int ch = 0; ch < fm_channels; ++ch) sounding += !idle(ops_[ch]) || !idle(ops_[9 + ch]);
    block_path_ = sounding <= 2 ? wide::Path::scalar : path_;
    if (!rhythm && (late_bd_ & 0x20)) {
        // The sample that ends rhythm mode: the modulators of channels 7 and 8 are still drums.
        run_modulators(7, n);
        run_late_drum_modulators(n);
    } else {
        run_modulators(fm_channels, n);
    }
    run_carriers(fm_channels, n);
    if (rhythm) run_percussion(n);
    std::int32_t* sums = block_.early.data();
    for (int k = 0; k < n; ++k) {
        const std::int32_t sum = pending_sum_ + sums[k];
        pending_sum_ = block_.rest[k];
        sums[k] = sum;
    }
    return sums;
}

// Samples before the next CSM key-on (0: the next sample is keyed), or UINT64_MAX.
std::uint64_t Opl2Synth::samples_to_csm_key_on() const {
    if (csm_pending_) return 0;
    if (!timer1_running_ || !(regs_[0x08] & 0x80)) return UINT64_MAX;
    std::uint64_t to_tick = (kTimerGrid - samples_run_) & 3;
    if (timer1_skip_step_) to_tick = 4;  // the start came too late for this sample's step
    return to_tick + 4 * (255u - timer1_counter_);
}

void Opl2Synth::set_timer1_running(bool running) {
    if (running && !timer1_running_) {
        // The start loads the preset as an overflow does, with the same key-on in CSM mode.
        timer1_counter_ = timer1_preset_;
        if (regs_[0x08] & 0x80) csm_pending_ = true;
    }
    timer1_running_ = running;
}

// Timer 1 over the next samples: a step on every fourth, the preset reloaded past 0xFF.
void Opl2Synth::run_timer1(std::uint64_t samples) {
    if (!timer1_running_) return;
    const std::uint64_t to_tick = (kTimerGrid - samples_run_) & 3;
    if (samples <= to_tick) return;
    const std::uint64_t ticks = (samples - to_tick + 3) / 4;
    const std::uint64_t to_overflow = 256u - timer1_counter_;
    if (ticks < to_overflow) {
        timer1_counter_ = static_cast<std::uint8_t>(timer1_counter_ + ticks);
    } else {
        timer1_counter_ = static_cast<std::uint8_t>(timer1_preset_ + (ticks - to_overflow) % (256u - timer1_preset_));
    }
}

template <typename Store>
void Opl2Synth::run(std::size_t n, Store store) {
    std::size_t done = 0;
    while (done < n) {
        // The late views of registers and the deferred writes change after one sample, a CSM
        // key-on lasts one.
        const std::size_t left = n - done;
        int count = (late_pending_ || deferred_count_ || csm_keys_ || timer1_skip_step_ || timer1_stop_after_step_) ? 1 : static_cast<int>(left < kBlock ? left : kBlock);
        const std::uint64_t to_csm = samples_to_csm_key_on();
        if (to_csm == 0) {
            count = 1;
            csm_pending_ = false;
            csm_keys_ |= kCsmFirst;
            csm_next_ = kCsmSecond;
            refresh_all();
        } else if (to_csm < static_cast<std::uint64_t>(count)) {
            count = static_cast<int>(to_csm);
        }
        const bool csm = csm_keys_ != 0;
        store(done, run_block(count), count);
        if (!timer1_skip_step_) run_timer1(static_cast<std::uint64_t>(count));
        timer1_skip_step_ = false;
        if (timer1_stop_after_step_) {
            timer1_stop_after_step_ = false;
            timer1_running_ = false;
        }
        samples_run_ += static_cast<std::uint64_t>(count);
        if (csm) {
            csm_keys_ = csm_next_;
            csm_next_ = 0;
            refresh_all();
        }
        if (late_pending_) apply_late_view();
        if (deferred_count_) {
            const std::size_t writes = deferred_count_;
            deferred_count_ = 0;
            for (std::size_t i = 0; i < writes; ++i) {
                // Their slot comes after the modulator's: both operators take the write together.
                const Deferred w = deferred_[i];
                apply_write(w.reg, w.value);
                const int ch = w.reg & 0x0F;
                late_channels_[ch] = channels_[ch];
                refresh_operator(modulator_slot(ch));
            }
        }
        done += static_cast<std::size_t>(count);
    }
}

void Opl2Synth::generate(std::int16_t* out, std::size_t n) {
    run(n, [out, this](std::size_t at, const std::int32_t* sums, int count) {
        if (!sums) {
            std::fill_n(out + at, count, std::int16_t{0});
        } else if (path_ == wide::Path::avx512) {
            wide::dac_values(sums, out + at, count);
        } else {
            dac_values_of_sums(sums, out + at, count);
        }
    });
}

void Opl2Synth::generate_words(DacWord* out, std::size_t n) {
    run(n, [out](std::size_t at, const std::int32_t* sums, int count) {
        for (int k = 0; k < count; ++k) out[at + static_cast<std::size_t>(k)] = dac_word(sums ? sums[k] : 0);
    });
}

}  // namespace opl
