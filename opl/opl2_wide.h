// The operator output loops on AVX-512 (BW, VL, CD): 32 operator outputs per vector in 16-bit lanes,
// with the log-sine and exponent ROMs held in registers and read by word permutes instead of
// memory lookups; and the carrier loop on AVX2 (namespace avx2), eight outputs per vector, the
// scalar loops' wave-level and output tables read by gathers (the AVX2 path runs the modulators' feedback chains as the scalar path). Each computes exactly what the scalar loops in opl2_synth.cpp compute;
// the synth picks them at run time where the CPU has the instructions. Off x86 none is built
// and the scalar loops run.
#pragma once
#include <cstdint>

namespace opl {

struct Opl2Tables;

namespace wide {

enum class Path : std::uint8_t { scalar, avx2, avx512 };

// True where the CPU runs the loops of this path (always for scalar).
bool supported(Path path);
// The widest path the CPU runs, unless TUNEBLK_OPL_PATH ("scalar", "avx2", "avx512") asks for
// a narrower one or TUNEBLK_OPL_SCALAR is set and not "0" (to compare and measure the paths).
Path default_path();
// True where the AVX-512 loops run by default.
bool available();

// An operator's phase over a block: 19 bits, restarting from 0 after the first sample on a
// key-on, stepping by step_before up to sample switch_at and by step_after from there.
struct PhaseRun {
    std::uint32_t phase, step_before, step_after;
    int switch_at;
    bool key_on;
};

// A carrier over a block: its output at the phase of run plus modulation[k] and at
// attenuation[k], times weight, added where heard[k] is ~0 to the output sums.
struct Carrier {
    unsigned wave;
    int weight;  // 1 or 2
    PhaseRun run;
    const std::int16_t* modulation;
    const std::uint16_t* attenuation;
    const std::int32_t* heard;
};

// count carriers over n samples (n <= 64), one after another with the ROMs loaded once, into
// sum[k]; phase_after receives each one's phase after the block.
void carriers(const Opl2Tables& tables, const Carrier* list, int count, std::uint32_t* phase_after,
              std::int32_t* sum, int n);

// Up to 16 modulators side by side, one per lane, over n samples: each output feeds back into
// the next (through the last two outputs, shifted by feedback_shift; 0 = none). The phases
// (19 bits, 16 lanes, in and out) advance by step_before up to sample switch_at and by
// step_after from there (the vibrato position changes at most once in a block); lanes in
// key_on restart from 0 after the first sample. attenuation and result hold 16 lanes per
// sample; out and prev_out (16 each) carry the last two outputs in and out.
struct ModulatorLanes {
    std::uint8_t wave[16];
    std::uint8_t feedback_shift[16];
    std::int16_t out[16], prev_out[16];
    std::uint32_t phase[16], step_before[16], step_after[16];
    std::uint32_t switch_at[16];
    std::uint16_t key_on;  // lane bits
};
void modulators(const Opl2Tables& tables, ModulatorLanes& lanes, const std::uint16_t* attenuation,
                std::int16_t* result, int n);

// The linear DAC values of n output sums (dac_value_of_sum).
void dac_values(const std::int32_t* sums, std::int16_t* out, int n);

namespace avx2 {
// As wide::carriers, but sum is written in whole runs of 8 (n rounded up): the elements past
// n receive values that mean nothing.
void carriers(const Opl2Tables& tables, const Carrier* list, int count, std::uint32_t* phase_after,
              std::int32_t* sum, int n);
}  // namespace avx2

// Between per-operator rows of samples (16 rows; the rows are read and written in whole
// runs of 16 samples, so up to n rounded up) and lanes of 16 per sample. Null rows are read
// as 0 and not written.
void rows_to_lanes(const std::uint16_t* const* rows, std::uint16_t* lanes, int n);
void lanes_to_rows(const std::int16_t* lanes, std::int16_t* const* rows, int n);

}  // namespace wide
}  // namespace opl
