#include "opl/opl2_wide.h"

#include <cstdlib>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "opl/opl2_tables.h"

// GCC 12 reports the intrinsics' own undefined-register idiom as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace opl::wide {

namespace {

#define OPL_WIDE [[gnu::target("avx512f,avx512bw,avx512vl"), gnu::always_inline]] inline

// A 256-entry word table in eight registers.
struct Rom {
    __m512i part[8];
};

OPL_WIDE Rom load_rom(const std::uint16_t* table) {
    Rom r;
    for (int i = 0; i < 8; ++i) r.part[i] = _mm512_loadu_si512(table + 32 * i);
    return r;
}

// table[index & 0xFF] per lane: each permute reads 64 entries by the low six bits, bits 6 and
// 7 choose among the four.
OPL_WIDE __m512i lookup(const Rom& rom, __m512i index) {
    const __m512i a = _mm512_permutex2var_epi16(rom.part[0], index, rom.part[1]);
    const __m512i b = _mm512_permutex2var_epi16(rom.part[2], index, rom.part[3]);
    const __m512i c = _mm512_permutex2var_epi16(rom.part[4], index, rom.part[5]);
    const __m512i d = _mm512_permutex2var_epi16(rom.part[6], index, rom.part[7]);
    const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
    const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80));
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, a, b), _mm512_mask_blend_epi16(bit6, c, d));
}

// 16 words into the low half of a register (the upper half is not used).
OPL_WIDE __m512i load16(const void* p) {
    return _mm512_castsi256_si512(_mm256_loadu_si256(static_cast<const __m256i*>(p)));
}

// How a waveform reads the quarter sine, per lane: what mirrors the quarter (x ^ 0xFF where
// phase bit 8 is set), which phase bit silences the wave, and whether bit 9 makes it negative.
struct WaveBits {
    __m512i mirror, silent, negative;
};

constexpr std::int16_t kMirror[4] = {0xFF, 0xFF, 0xFF, 0};
constexpr std::int16_t kSilent[4] = {0, 0x200, 0, 0x100};
constexpr std::int16_t kNegative[4] = {-1, 0, 0, 0};

OPL_WIDE WaveBits wave_bits(unsigned wave) {
    return {_mm512_set1_epi16(kMirror[wave]), _mm512_set1_epi16(kSilent[wave]), _mm512_set1_epi16(kNegative[wave])};
}

// The operator output for a phase (its low 10 bits) and an attenuation (envelope units): the
// wave's log attenuation, plus the attenuation << 3, through the exponent ROM; negative outputs
// are the one's complement of the magnitude. This is the feedback chain, so phase bits become
// lane masks by shifts (masked instructions take longer), and only the lookups and the steps
// between them wait for the phase: a silent wave's level is pushed to 0x1000 or beyond, where
// the magnitude shifts out to 0, by the attenuation term. linear is the exponent ROM read
// backwards with the leading one and the doubling applied (the first 256 entries of the
// magnitude table); only the low 8 bits of a ROM index count.
OPL_WIDE __m512i output(const Rom& log_sine, const Rom& linear, const WaveBits& w, __m512i phase,
                        __m512i attenuation) {
    const __m512i silent = _mm512_slli_epi16(_mm512_and_si512(phase, w.silent), 4);
    const __m512i offset = _mm512_or_si512(_mm512_slli_epi16(attenuation, 3), silent);
    const __m512i bit8 = _mm512_srai_epi16(_mm512_slli_epi16(phase, 7), 15);
    const __m512i quarter = _mm512_ternarylogic_epi32(phase, bit8, w.mirror, 0x78);  // phase ^ (bit8 & mirror)
    const __m512i negative = _mm512_and_si512(_mm512_srai_epi16(_mm512_slli_epi16(phase, 6), 15), w.negative);
    const __m512i level = _mm512_add_epi16(lookup(log_sine, quarter), offset);
    const __m512i magnitude = _mm512_srlv_epi16(lookup(linear, level), _mm512_srli_epi16(level, 8));
    return _mm512_xor_si512(magnitude, negative);
}

// The 10 phase bits of 16 samples, at base plus the steps of the samples before each index.
OPL_WIDE __m256i phase_bits(__m512i base, __m512i before, __m512i after, __m512i switch_at, __m512i index) {
    const __m512i steps_before = _mm512_min_epi32(index, switch_at);
    const __m512i steps_after = _mm512_max_epi32(_mm512_sub_epi32(index, switch_at), _mm512_setzero_si512());
    const __m512i phase = _mm512_add_epi32(base, _mm512_add_epi32(_mm512_mullo_epi32(steps_before, before),
                                                                  _mm512_mullo_epi32(steps_after, after)));
    return _mm512_cvtepi32_epi16(_mm512_srli_epi32(phase, 9));
}

// A 16 x 16 transpose of words, in eight registers of two rows each, by three rounds of
// two-source permutes; each round swaps one bit of the register number with one bit of the
// position in a register. An element (row r, column c) starts in register r >> 1 at position
// (r & 1) << 4 | c and ends in register c >> 1 at (c & 1) << 4 | r. After round k the register
// number holds bits 1 .. k+1 of c and bits k+2 .. 3 of r; the position holds bit 0 of c on
// top and below it, per bit j, r's bit j where j <= k+1 and c's bit j elsewhere.
struct TransposeIndex {
    alignas(64) std::int16_t low[3][32], high[3][32];
};

constexpr int bit(int x, int b) { return (x >> b) & 1; }

constexpr TransposeIndex make_transpose_index() {
    TransposeIndex t{};
    // Register number and position of element (r, c) after round k (-1: at the start).
    const auto reg = [](int r, int c, int k) {
        int z = 0;
        for (int j = 0; j < 3; ++j) z |= (j <= k ? bit(c, j + 1) : bit(r, j + 1)) << j;
        return z;
    };
    const auto pos = [](int r, int c, int k) {
        if (k < 0) return (r & 1) << 4 | c;
        int p = bit(c, 0) << 4 | bit(r, 0);
        for (int j = 0; j < 3; ++j) p |= (j <= k ? bit(r, j + 1) : bit(c, j + 1)) << (j + 1);
        return p;
    };
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                // Only the pair sharing register bits other than k: take those bits as 0.
                if ((reg(r, c, k) & ~(1 << k)) != 0) continue;
                const int from = pos(r, c, k - 1) + ((reg(r, c, k - 1) >> k) & 1) * 32;
                (bit(reg(r, c, k), k) ? t.high : t.low)[k][pos(r, c, k)] = static_cast<std::int16_t>(from);
            }
        }
    }
    return t;
}

constexpr TransposeIndex kTransposeIndex = make_transpose_index();

OPL_WIDE __m256i load_row(const std::uint16_t* row, int k) {
    return row ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k)) : _mm256_setzero_si256();
}

OPL_WIDE void transpose(__m512i (&r)[8]) {
    for (int k = 0; k < 3; ++k) {
        const __m512i low = _mm512_load_si512(kTransposeIndex.low[k]);
        const __m512i high = _mm512_load_si512(kTransposeIndex.high[k]);
        for (int x = 0; x < 8; ++x) {
            if (x & (1 << k)) continue;
            const int y = x | (1 << k);
            const __m512i a = _mm512_permutex2var_epi16(r[x], low, r[y]);
            r[y] = _mm512_permutex2var_epi16(r[x], high, r[y]);
            r[x] = a;
        }
    }
}

}  // namespace

bool supported(Path path) {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    switch (path) {
    case Path::avx512: return avx512;
    case Path::avx2: return avx2;
    default: return true;
    }
}

namespace {

OPL_WIDE std::uint32_t carrier(const Rom& log_sine, const Rom& linear, const Carrier& c, std::int32_t* sum, int n) {
    const PhaseRun& run = c.run;
    const std::int16_t* modulation = c.modulation;
    const std::uint16_t* attenuation = c.attenuation;
    const std::int32_t* heard = c.heard;
    const WaveBits bits = wave_bits(c.wave);
    const __m128i weight_shift = _mm_cvtsi32_si128(c.weight - 1);
    // Sample k (from 1) uses the start phase plus the steps of samples 0 .. k-1.
    const std::uint32_t start = run.key_on ? 0 : run.phase;
    const __m512i base = _mm512_set1_epi32(static_cast<int>(start));
    const __m512i before = _mm512_set1_epi32(static_cast<int>(run.step_before));
    const __m512i after = _mm512_set1_epi32(static_cast<int>(run.step_after));
    const __m512i switch_at = _mm512_set1_epi32(run.switch_at);
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int k = 0; k < n; k += 32) {
        const int left = n - k;
        const __mmask32 lanes = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1;
        const __m256i low = phase_bits(base, before, after, switch_at, _mm512_add_epi32(iota, _mm512_set1_epi32(k)));
        const __m256i high = phase_bits(base, before, after, switch_at, _mm512_add_epi32(iota, _mm512_set1_epi32(k + 16)));
        __m512i phase = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        if (k == 0) phase = _mm512_mask_mov_epi16(phase, 1, _mm512_set1_epi16(static_cast<short>(run.phase >> 9)));
        const __m512i p = _mm512_add_epi16(phase, _mm512_maskz_loadu_epi16(lanes, modulation + k));
        const __m512i out = output(log_sine, linear, bits, p, _mm512_maskz_loadu_epi16(lanes, attenuation + k));
        for (int half = 0; half < 2; ++half) {
            const __mmask16 m = static_cast<__mmask16>(lanes >> (16 * half));
            const int at = k + 16 * half;
            __m512i v = _mm512_cvtepi16_epi32(half ? _mm512_extracti64x4_epi64(out, 1) : _mm512_castsi512_si256(out));
            v = _mm512_and_si512(_mm512_sll_epi32(v, weight_shift), _mm512_maskz_loadu_epi32(m, heard + at));
            _mm512_mask_storeu_epi32(sum + at, m, _mm512_add_epi32(_mm512_maskz_loadu_epi32(m, sum + at), v));
        }
    }
    const std::uint32_t steps = static_cast<std::uint32_t>(std::min(n, run.switch_at)) * run.step_before +
                                static_cast<std::uint32_t>(std::max(n - run.switch_at, 0)) * run.step_after;
    return (start + steps) & 0x7FFFF;
}

}  // namespace

[[gnu::target("avx512f,avx512bw,avx512vl")]]
void carriers(const Opl2Tables& tables, const Carrier* list, int count, std::uint32_t* phase_after,
              std::int32_t* sum, int n) {
    const Rom log_sine = load_rom(tables.log_sine.data());
    const Rom linear = load_rom(tables.magnitude.data());
    for (int i = 0; i < count; ++i) phase_after[i] = carrier(log_sine, linear, list[i], sum, n);
}

[[gnu::target("avx512f,avx512bw,avx512vl")]]
void modulators(const Opl2Tables& tables, ModulatorLanes& lanes, const std::uint16_t* attenuation,
                std::int16_t* result, int n) {
    const Rom log_sine = load_rom(tables.log_sine.data());
    const Rom linear = load_rom(tables.magnitude.data());
    alignas(32) std::int16_t mirror[16], silent[16], negative[16], shift[16];
    __mmask32 feedback = 0;
    for (int j = 0; j < 16; ++j) {
        const unsigned w = lanes.wave[j] & 3;
        mirror[j] = kMirror[w];
        silent[j] = kSilent[w];
        negative[j] = kNegative[w];
        shift[j] = static_cast<std::int16_t>(lanes.feedback_shift[j]);
        if (lanes.feedback_shift[j]) feedback |= __mmask32{1} << j;
    }
    const WaveBits bits{load16(mirror), load16(silent), load16(negative)};
    const __m512i shifts = load16(shift);
    const __m512i step_before = _mm512_loadu_si512(lanes.step_before);
    const __m512i step_after = _mm512_loadu_si512(lanes.step_after);
    const __m512i switch_at = _mm512_loadu_si512(lanes.switch_at);
    __m512i phase = _mm512_loadu_si512(lanes.phase);
    __m512i last = load16(lanes.out), before = load16(lanes.prev_out);
    for (int k = 0; k < n; ++k) {
        // The phase a sample uses is the one accumulated up to the sample before.
        const __m512i p10 = _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(_mm512_srli_epi32(phase, 9)));
        if (k == 0) phase = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~lanes.key_on), phase);
        const __mmask16 after = _mm512_cmpge_epi32_mask(_mm512_set1_epi32(k), switch_at);
        phase = _mm512_add_epi32(phase, _mm512_mask_blend_epi32(after, step_before, step_after));
        const __m512i fb = _mm512_maskz_srav_epi16(feedback, _mm512_add_epi16(before, last), shifts);
        const __m512i p = _mm512_add_epi16(p10, fb);
        before = last;
        last = output(log_sine, linear, bits, p, load16(attenuation + 16 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(result + 16 * k), _mm512_castsi512_si256(last));
    }
    _mm512_storeu_si512(lanes.phase, _mm512_and_si512(phase, _mm512_set1_epi32(0x7FFFF)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.out), _mm512_castsi512_si256(last));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.prev_out), _mm512_castsi512_si256(before));
}

[[gnu::target("avx512f,avx512bw,avx512vl")]]
void rows_to_lanes(const std::uint16_t* const* rows, std::uint16_t* lanes, int n) {
    for (int k = 0; k < n; k += 16) {
        __m512i r[8];
        for (int i = 0; i < 8; ++i) {
            r[i] = _mm512_inserti64x4(_mm512_castsi256_si512(load_row(rows[2 * i], k)), load_row(rows[2 * i + 1], k), 1);
        }
        transpose(r);
        for (int i = 0; i < 8; ++i) _mm512_storeu_si512(lanes + 16 * (k + 2 * i), r[i]);
    }
}

[[gnu::target("avx512f,avx512bw,avx512vl")]]
void lanes_to_rows(const std::int16_t* lanes, std::int16_t* const* rows, int n) {
    for (int k = 0; k < n; k += 16) {
        __m512i r[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm512_loadu_si512(lanes + 16 * (k + 2 * i));
        transpose(r);
        for (int i = 0; i < 8; ++i) {
            if (rows[2 * i]) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[2 * i] + k), _mm512_castsi512_si256(r[i]));
            if (rows[2 * i + 1]) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[2 * i + 1] + k), _mm512_extracti64x4_epi64(r[i], 1));
            }
        }
    }
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512cd")]]
void dac_values(const std::int32_t* sums, std::int16_t* out, int n) {
    for (int k = 0; k < n; k += 16) {
        const int left = n - k;
        const __mmask16 m = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1);
        __m512i v = _mm512_maskz_loadu_epi32(m, sums + k);
        v = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_set1_epi32(-32768)), _mm512_set1_epi32(32767));
        // The word keeps the top 10 bits of a value beyond 9 significant ones (its sign apart).
        const __m512i magnitude = _mm512_xor_si512(v, _mm512_srai_epi32(v, 31));
        const __m512i width = _mm512_sub_epi32(_mm512_set1_epi32(32), _mm512_lzcnt_epi32(magnitude));
        const __m512i shift = _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(width, _mm512_set1_epi32(9)),
                                                                _mm512_setzero_si512()),
                                               _mm512_set1_epi32(6));
        v = _mm512_sllv_epi32(_mm512_srav_epi32(v, shift), shift);
        _mm256_mask_storeu_epi16(out + k, m, _mm512_cvtepi32_epi16(v));
    }
}

}  // namespace opl::wide

#else  // no x86: the scalar loops only; the wide entry points are never chosen.

namespace opl::wide {
bool supported(Path path) { return path == Path::scalar; }
void carriers(const Opl2Tables&, const Carrier*, int, std::uint32_t*, std::int32_t*, int) {}
void modulators(const Opl2Tables&, ModulatorLanes&, const std::uint16_t*, std::int16_t*, int) {}
void dac_values(const std::int32_t*, std::int16_t*, int) {}
void rows_to_lanes(const std::uint16_t* const*, std::uint16_t*, int) {}
void lanes_to_rows(const std::int16_t*, std::int16_t* const*, int) {}
namespace avx2 {
void carriers(const Opl2Tables&, const Carrier*, int, std::uint32_t*, std::int32_t*, int) {}
}  // namespace avx2
}  // namespace opl::wide

#endif

namespace opl::wide {

Path default_path() {
    static const Path path = [] {
        Path widest = supported(Path::avx512) ? Path::avx512 : supported(Path::avx2) ? Path::avx2 : Path::scalar;
        const char* scalar = std::getenv("TUNEBLK_OPL_SCALAR");
        if (scalar && *scalar && std::string_view(scalar) != "0") return Path::scalar;
        const char* asked = std::getenv("TUNEBLK_OPL_PATH");
        const std::string_view want = asked ? asked : "";
        const Path wanted = want == "scalar" ? Path::scalar : want == "avx2" ? Path::avx2 : Path::avx512;
        return wanted < widest ? wanted : widest;
    }();
    return path;
}

bool available() { return default_path() == Path::avx512; }

}  // namespace opl::wide
