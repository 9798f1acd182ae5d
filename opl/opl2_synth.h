// Sound synthesis of the YM3812 at its own rate (one sample per 72 master clocks), sample-exact
// against the chip: 18 operators in the chip's slot order, the envelope generator with its global
// rate counter, the LFOs, the noise generator and rhythm mode, and the output word of the DAC.
//
// Writes made between two generate() calls take effect at the next sample, with the chip's own
// pipeline visible as it is on the pins: the modulators of channels 0-2 see channel registers one
// sample late, and the directly heard modulators of channels 6-8 reach the output one sample
// early. The second is why the output runs one sample behind the computation: the sample handed
// out by each step is the one whose DAC word completes during it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "opl/dac_word.h"

namespace opl {

class Opl2Synth {
public:
    static constexpr int kOperators = 18;
    static constexpr int kChannels = 9;

    // Power-up followed by the IC pulse, run on to the moment the first output sample is due.
    Opl2Synth();

    // The IC pin: clears the registers, the operators, the envelope counter and the tremolo
    // position. The LFO counter, the vibrato position and the noise generator keep running.
    void reset();

    void write(std::uint8_t reg, std::uint8_t value);

    // n output samples as linear values of the DAC word, or as the words themselves.
    void generate(std::int16_t* out, std::size_t n);
    void generate_words(DacWord* out, std::size_t n);

private:
    enum class Stage : std::uint8_t { kAttack, kDecay, kSustain, kRelease };

    struct Operator {
        // Registers 20, 40, 60, 80 and E0.
        bool am = false, vib = false, sustained = false, ksr = false;
        std::uint8_t mult = 0, ksl = 0, tl = 0, ar = 0, dr = 0, sl = 0, rr = 0, wave = 0;
        // Envelope and phase.
        Stage stage = Stage::kRelease;
        std::uint16_t level = 0x1FF;
        std::uint32_t phase = 0;
        // The last two outputs (feedback) and what this operator hands its carrier.
        std::int16_t out = 0, prev_out = 0;
    };

    // Channel registers A0, B0, C0 as one operator sees them.
    struct ChannelView {
        std::uint16_t fnum = 0;
        std::uint8_t block = 0;
        bool key = false;
        std::uint8_t feedback = 0;
        bool additive = false;
    };

    struct Globals {
        std::uint16_t lfo_counter = 0;  // 10 bits, once per sample
        std::uint8_t vibrato_pos = 0;   // 3 bits
        std::uint8_t tremolo_pos = 0;   // 0..209
        std::uint8_t tremolo = 0;
        std::uint32_t noise = 0;        // 23 bits
        std::uint64_t eg_counter = 0;
        bool eg_odd = false;
        std::uint8_t eg_add = 0;
        std::uint8_t eg_low = 0;
    };

    void power_up();
    void clear_chip_state();
    void step_globals(bool ic_held);
    std::int32_t compute_sample(std::int32_t& early);
    void emit(std::int32_t rest, std::int32_t early, DacWord* words, std::int16_t* values);
    template <typename Sink>
    void run(std::size_t n, Sink sink);

    std::uint16_t envelope_and_phase(Operator& op, const ChannelView& view, bool keyed,
                                     std::uint16_t& phase_out, std::uint16_t fnum);

    std::array<std::uint8_t, 256> regs_{};
    std::array<Operator, kOperators> ops_{};
    std::array<ChannelView, kChannels> channels_{};
    std::array<ChannelView, 3> late_mod_channels_{};  // what the modulators of channels 0-2 see
    bool late_dirty_ = false;
    Globals g_{};
    Globals eg_prev_{};
    std::uint8_t drums_late_ = 0;
    std::int32_t pending_rest_ = 0;  // the part of the output sample waiting for channels 6-8
    // Rhythm phase bits carried between slots.
    std::uint8_t hh_bits_ = 0, tc_bits_ = 0;
};

}  // namespace opl
