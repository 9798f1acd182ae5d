// Sound synthesis of the YM3812 at its own rate (one sample per 72 master clocks), sample-exact
// against the chip: 18 operators, the envelope generator with its global rate counter, the LFOs,
// the noise generator, rhythm mode and the output word of the DAC.
//
// Writes made between two generate() calls take effect from the next sample, with the chip's
// own pipeline showing as it does on its pins:
//  * the modulators of channels 0-2 see channel registers (A0-C2) one sample late, those of
//    channels 3-5 their feedback bits, those of channels 6 and 7 registers BD and 08 (the bass
//    drum's modulator and the hi-hat so see the rhythm keys late); the drum keys are gated by
//    the rhythm bit a sample late;
//  * the channel addresses xE/xF act as channels 0 and 1, x9-xB as channels 0-2 a sample late;
//  * channels 6-8 run one sample behind the global counters (envelope, tremolo, vibrato, and
//    the CSM key-ons that timer 1's overflows make while register 08 bit 7 is set);
//  * the directly heard modulators of channels 6-8 reach the output one sample early;
//  * in rhythm mode the hi-hat and tom-tom keep their feedback history as it stood.
// The last is why every step hands out the sample whose DAC word completes during it: the one
// computed a step before, completed with the channel 6-8 modulators of the current step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "opl/dac_word.h"
#include "opl/opl2_wide.h"

namespace opl {

struct Opl2Tables;

class Opl2Synth {
public:
    static constexpr int kOperators = 18;
    static constexpr int kChannels = 9;
    // generate() returns each sample one step after the step that computed most of it.
    static constexpr int kOutputLatency = 1;

    // Power-up followed by the IC pulse, run on to the moment the first output sample is due.
    Opl2Synth();

    // The IC pin: clears the registers, the operators, the envelope counter and the tremolo
    // position. The LFO counter, the vibrato position and the noise generator keep running.
    void reset();

    // A register write as the chip takes it (wave-select writes are lost while register 01
    // bit 5 is clear). Addresses that are no register are ignored.
    void write(std::uint8_t reg, std::uint8_t value);

    // n output samples as linear values of the DAC word, or as the words themselves.
    void generate(std::int16_t* out, std::size_t n);
    void generate_words(DacWord* out, std::size_t n);

    // Which output loops run: by default the widest the CPU has (see opl2_wide.h); all give
    // the same samples. Asking for loops the CPU lacks keeps the scalar ones; returns whether
    // the asked loops run. use_wide(true) asks for the widest there is.
    bool use_path(wide::Path path);
    bool use_wide(bool wide);
    wide::Path path() const { return path_; }

    // True while no operator is sounding or about to: output is then 0 and stays so until a
    // key-on. (The phases still run, so a later note starts where the chip would start it.)
    bool silent() const;

    // The envelopes alone, for a chip whose sound nobody hears (opl2_envelopes.cpp): n samples
    // of the envelope generator and what it depends on (global counters, late views, timer 1),
    // the phases and outputs left as they stood. Returns in how many of the last samples no
    // operator the output hears was heard (its envelope off or at rest).
    std::size_t run_envelopes(std::size_t n);
    // Every operator the output can hear is released at full attenuation; settled(): and no
    // write lands late and no CSM key-on can come, so that only a write can change that.
    bool heard_at_rest() const;
    bool settled() const;

    // How loud channel ch's carrier is: its envelope plus total level and key scaling, in the
    // chip's attenuation steps of 0.1875 dB (0 loudest, 0x1FF silent). For a level display.
    std::uint16_t carrier_attenuation(int ch) const {
        const Operator& op = ops_[static_cast<std::size_t>(kChannels + ch)];
        const unsigned a = op.level + op.base_attenuation;
        return static_cast<std::uint16_t>(a > 0x1FF ? 0x1FF : a);
    }
    // The same for its modulator (heard on its own as the hi-hat and the tom-tom of rhythm mode).
    std::uint16_t modulator_attenuation(int ch) const {
        const Operator& op = ops_[static_cast<std::size_t>(ch)];
        const unsigned a = op.level + op.base_attenuation;
        return static_cast<std::uint16_t>(a > 0x1FF ? 0x1FF : a);
    }

private:
    enum Stage : std::uint8_t { kAttack, kDecay, kSustain, kRelease };

    struct Operator {
        // Derived from the operator's registers, its channel as this operator sees it, and
        // the global registers; refreshed on every write that touches them.
        std::array<std::uint32_t, 8> step{};   // phase step by vibrato position
        std::array<std::uint8_t, 4> rate{};    // effective envelope rate per stage, 0 = hold
        std::uint16_t base_attenuation = 0;    // TL and key-scale level
        std::uint8_t sustain_level = 0;        // compared with level >> 4
        std::uint8_t wave = 0;
        std::uint8_t feedback_shift = 0;       // modulators: 0 = no feedback
        std::uint8_t heard_weight = 0;         // 0, 1 or 2 (rhythm channels)
        bool tremolo = false;
        std::uint8_t tremolo_shift = 4;        // of the tremolo triangle: 4.8 dB (2) or 1 dB (4)
        bool keyed = false;
        bool feeds_carrier = false;            // modulators in FM connection
        // Running state.
        Stage stage = kRelease;
        std::uint16_t level = 0x1FF;
        std::uint32_t phase = 0;
        std::int16_t out = 0, prev_out = 0;
    };

    struct ChannelRegs {
        std::uint16_t fnum = 0;
        std::uint8_t block = 0;
        bool key = false;
        std::uint8_t feedback = 0;
        bool additive = false;
    };

    // The global counters, and how the operators see them in one sample.
    struct Counters {
        std::uint16_t lfo = 0;        // 10 bits, one step per sample
        std::uint8_t vibrato_pos = 0; // 3 bits, one step per 1024 samples
        std::uint8_t tremolo_pos = 0; // 0..209, one step per 64 samples
        std::uint32_t eg = 0;         // envelope counter, 18 bits, one step per two samples
        bool eg_carry = false;        // out of its top bit, added in at its next step
        bool eg_odd = false;
        std::uint8_t eg_rank = 0;     // which envelope tick this is (0 = none)
        std::uint8_t eg_low = 0;
    };
    // The vibrato position over a block: first, and second from sample switch_at on (n if it
    // does not change; it changes at most once in 1024 samples).
    struct VibratoRun {
        unsigned first = 0, second = 0;
        int switch_at = 0;
        unsigned at(int k) const { return k < switch_at ? first : second; }
    };

    // The running part of an operator, held in registers while a block runs.
    struct Envelope {
        unsigned level;
        unsigned stage;
    };

    void clear_chip_state();
    void apply_write(std::uint8_t reg, std::uint8_t value);
    void defer(std::uint8_t reg, std::uint8_t value);
    std::uint64_t samples_to_csm_key_on() const;
    bool csm_ahead() const;  // a CSM key-on in this sample, the next, or to come from timer 1
    void run_timer1(std::uint64_t samples);
    void set_timer1_running(bool running);
    void step_counters(bool ic_held);
    static void advance(Counters& c, bool ic_held);
    static void advance_by(Counters& c, int n);
    void advance_counters(int n, std::array<VibratoRun, 2>& vibrato);
    void advance_noise(int n);
    void refresh_operator(int slot);
    void refresh_all();
    void apply_late_view();
    [[gnu::always_inline]] static std::int32_t envelope_step(const Operator& op, Envelope& env,
                                                             const std::uint8_t* eg_shift, unsigned tremolo,
                                                             std::uint16_t& attenuation);
    std::uint64_t rate_steps(int group, unsigned rate, int n) const;
    // Whether the envelope leaves its stage (or its level is forced) at the next step, whatever
    // the rate: the samples envelope_block must step one at a time.
    static bool stage_changes(const Operator& op, unsigned level, unsigned stage) {
        const bool attack = stage == kAttack;
        const bool off = (level & 0x1F8) == 0x1F8;
        return op.keyed != (stage != kRelease) || (attack && level == 0) ||
               (stage == kDecay && (level >> 4) == op.sustain_level) || (!attack && off && level != 0x1FF);
    }
    bool envelope_block(Operator& op, int group, int n, std::uint16_t* attenuation, std::int32_t* heard);
    static void phase_block(Operator& op, const VibratoRun& v, int n, bool key_on, std::uint32_t* phase_out);
    static bool idle(const Operator& op);
    // The phase over samples from .. to-1 of a block.
    static void run_idle_phase(Operator& op, const VibratoRun& v, int from, int to);
    void prepare_block(int n);
    bool run_silent_block(int n);
    void run_modulators(int count, int n);
    template <int N>
    void feedback_chains(const int* channels, int first_row, int n);
    void run_feedback_chains(const int* channels, int count, int n);
    void wide_modulator_outputs(const int* channels, int count, unsigned key_ons, int n);
    void run_carriers(int count, int n);
    void run_percussion(int n);
    void run_late_drum_modulators(int n);
    // One block's output sums (null for a silent chip: all 0).
    const std::int32_t* run_block(int n);
    // n samples in blocks, each block's sums handed to store(first sample, sums, count).
    template <typename Store>
    void run(std::size_t n, Store store);

    // Samples are computed in blocks, operator by operator; this is the scratch of one block.
    static constexpr int kBlock = 64;
    struct Block {
        // Timing of the samples -1 .. n-1: channels 0-5 see it from element 1, channels 6-8
        // (a sample behind) from element 0. The envelope timing state (eg_timing_index) and
        // the tremolo attenuation.
        std::array<std::uint8_t, kBlock + 1> eg_timing;
        std::array<std::array<std::uint16_t, kBlock + 1>, 2> tremolo;  // at 1 dB, at 4.8 dB
        const std::uint8_t* group_eg_timing(int group) const { return eg_timing.data() + (group == 0 ? 1 : 0); }
        const std::uint16_t* group_tremolo(int group, bool deep) const {
            return tremolo[deep ? 1 : 0].data() + (group == 0 ? 1 : 0);
        }
        std::array<std::uint8_t, kBlock> hihat_noise, snare_noise;
        std::array<std::int32_t, kBlock> rest, early;
        // Each operator's envelope and phase over the block, and what each modulator hands its carrier.
        std::array<std::array<std::uint16_t, kBlock>, kOperators> attenuation;
        std::array<std::array<std::uint32_t, kBlock>, kOperators> phase;
        std::array<std::array<std::int32_t, kBlock>, kOperators> heard;  // ~0 where the operator is heard
        std::array<std::array<std::int16_t, kBlock>, kChannels> mod_out;
        // The modulators on the scalar loops, feedback chains first: the phase and attenuation
        // each output reads, and the output.
        struct ModulatorRows {
            std::array<std::uint32_t, kBlock> phase;
            std::array<std::uint16_t, kBlock> attenuation;
            std::array<std::int16_t, kBlock> out;
        };
        std::array<ModulatorRows, kChannels> modulator_rows;
        // The modulators side by side for the wide loop: per sample, one lane per modulator.
        std::array<std::array<std::uint16_t, 16>, kBlock> lane_attenuation{};
        std::array<std::array<std::int16_t, 16>, kBlock> lane_out{};
        // Per timing group (channels 0-5, 6-8), bit masks of samples: odd ones, by envelope
        // tick rank (odd samples only) and by the envelope counter's low bits.
        struct Steps {
            std::uint64_t odd = 0;
            std::array<std::uint64_t, 14> rank{};
            std::array<std::uint64_t, 4> low{};
        };
        std::array<Steps, 2> steps;
        // Per timing group, the vibrato position.
        std::array<VibratoRun, 2> vibrato;
    };

    const Opl2Tables* tables_;
    wide::Path path_;  // which output loops run (opl2_wide.h)
    wide::Path block_path_ = wide::Path::scalar;  // and which in this block
    std::array<std::uint8_t, 256> regs_{};
    std::array<Operator, kOperators> ops_{};  // modulators of channels 0-8, then their carriers
    std::array<ChannelRegs, kChannels> channels_{};
    std::array<ChannelRegs, 3> late_channels_{};  // what the modulators of channels 0-2 see
    std::array<std::uint8_t, 3> late_feedback_{};  // feedback of channels 3-5 as their modulators see it
    std::uint8_t late_bd_ = 0, late_08_ = 0;       // BD and 08 as the modulators of channels 6 and 7 see them
    bool late_pending_ = false;
    // Writes that reach their registers a sample late (channel addresses x9-xB).
    struct Deferred {
        std::uint8_t reg, value;
    };
    std::array<Deferred, 32> deferred_{};
    std::size_t deferred_count_ = 0;
    // Timer 1 as CSM mode needs it: the counter steps every fourth sample, and its overflow (or
    // its start) keys every operator on for one sample while register 08 bit 7 is set.
    std::uint64_t samples_run_ = 0;  // since power-up, for the timer's grid
    std::uint8_t timer1_preset_ = 0, timer1_counter_ = 0;
    bool timer1_running_ = false;
    // A start or stop written just before a step sample: the step misses the start and still
    // counts under the stop.
    bool timer1_skip_step_ = false, timer1_stop_after_step_ = false;
    bool csm_pending_ = false;  // a key-on due in the next sample
    std::uint32_t csm_keys_ = 0, csm_next_ = 0;  // operators (by index) CSM keys in this sample and the next
    Counters counters_{};
    Counters previous_counters_{};  // as channels 6-8 see them
    std::uint32_t noise_ = 0;       // 23-bit noise generator, 18 steps per sample
    std::uint8_t cymbal_bits_ = 0;  // the top cymbal's phase bits, for the hi-hat of the next sample
    std::int32_t pending_sum_ = 0;  // the part of the next output already computed
    Block block_{};
};

}  // namespace opl
