// The carrier loop of opl2_wide.h on AVX2: eight operator outputs per vector in 32-bit lanes,
// the ROMs read by gathers from 32-bit copies. The arithmetic is the AVX-512 loop's own, lane
// for lane: values that live in 16 bits there stay below 2^16 here, and only their low bits
// are read, so the samples are the same.
#include "opl/opl2_wide.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "opl/opl2_tables.h"

// GCC 12 reports the intrinsics' own undefined-register idiom as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace opl::wide::avx2 {

namespace {

#define OPL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// The two ROMs the loops read, widened to 32 bits for the gathers.
struct Roms {
    alignas(32) std::array<std::int32_t, 256> log_sine, linear;
};

const Roms& roms(const Opl2Tables& tables) {
    static const Roms r = [&tables] {
        Roms x{};
        for (int i = 0; i < 256; ++i) {
            x.log_sine[i] = tables.log_sine[i];
            x.linear[i] = tables.magnitude[i];
        }
        return x;
    }();
    return r;
}

constexpr std::int32_t kMirror[4] = {0xFF, 0xFF, 0xFF, 0};
constexpr std::int32_t kSilent[4] = {0, 0x200, 0, 0x100};
constexpr std::int32_t kNegative[4] = {-1, 0, 0, 0};

struct WaveBits {
    __m256i mirror, silent, negative;
};

// The output for a phase (low 10 bits) and an attenuation, as wide::output computes it.
OPL_AVX2 __m256i output(const Roms& r, const WaveBits& w, __m256i phase, __m256i attenuation) {
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i silent = _mm256_slli_epi32(_mm256_and_si256(phase, w.silent), 4);
    const __m256i offset = _mm256_or_si256(_mm256_slli_epi32(attenuation, 3), silent);
    const __m256i bit8 = _mm256_srai_epi32(_mm256_slli_epi32(phase, 23), 31);
    const __m256i quarter = _mm256_and_si256(_mm256_xor_si256(phase, _mm256_and_si256(bit8, w.mirror)), low8);
    const __m256i negative = _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(phase, 22), 31), w.negative);
    const __m256i level = _mm256_and_si256(
        _mm256_add_epi32(_mm256_i32gather_epi32(r.log_sine.data(), quarter, 4), offset), _mm256_set1_epi32(0xFFFF));
    const __m256i linear = _mm256_i32gather_epi32(r.linear.data(), _mm256_and_si256(level, low8), 4);
    const __m256i magnitude = _mm256_srlv_epi32(linear, _mm256_srli_epi32(level, 8));
    return _mm256_xor_si256(magnitude, negative);
}

OPL_AVX2 std::uint32_t carrier(const Roms& r, const Carrier& c, std::int32_t* sum, int n) {
    const PhaseRun& run = c.run;
    const WaveBits bits{_mm256_set1_epi32(kMirror[c.wave]), _mm256_set1_epi32(kSilent[c.wave]),
                        _mm256_set1_epi32(kNegative[c.wave])};
    const __m128i weight_shift = _mm_cvtsi32_si128(c.weight - 1);
    const std::uint32_t start = run.key_on ? 0 : run.phase;
    const __m256i base = _mm256_set1_epi32(static_cast<int>(start));
    const __m256i before = _mm256_set1_epi32(static_cast<int>(run.step_before));
    const __m256i after = _mm256_set1_epi32(static_cast<int>(run.step_after));
    const __m256i switch_at = _mm256_set1_epi32(run.switch_at);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int k = 0; k < n; k += 8) {
        // The arrays hold a whole block (64), so the lanes past n read what is there.
        const __m256i index = _mm256_add_epi32(iota, _mm256_set1_epi32(k));
        const __m256i steps_before = _mm256_min_epi32(index, switch_at);
        const __m256i steps_after = _mm256_max_epi32(_mm256_sub_epi32(index, switch_at), _mm256_setzero_si256());
        __m256i phase = _mm256_srli_epi32(
            _mm256_add_epi32(base, _mm256_add_epi32(_mm256_mullo_epi32(steps_before, before),
                                                    _mm256_mullo_epi32(steps_after, after))),
            9);
        if (k == 0) phase = _mm256_blend_epi32(phase, _mm256_set1_epi32(static_cast<int>(run.phase >> 9)), 1);
        const __m256i modulation =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.modulation + k)));
        const __m256i attenuation =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.attenuation + k)));
        const __m256i out = output(r, bits, _mm256_add_epi32(phase, modulation), attenuation);
        const __m256i heard = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.heard + k));
        const __m256i v = _mm256_and_si256(_mm256_sll_epi32(out, weight_shift), heard);
        // Whole vectors, past n too: what lands there is never read (the sums are cleared
        // before each block), and masked stores are slow on some CPUs.
        __m256i* at = reinterpret_cast<__m256i*>(sum + k);
        _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), v));
    }
    const std::uint32_t steps = static_cast<std::uint32_t>(std::min(n, run.switch_at)) * run.step_before +
                                static_cast<std::uint32_t>(std::max(n - run.switch_at, 0)) * run.step_after;
    return (start + steps) & 0x7FFFF;
}

}  // namespace

[[gnu::target("avx2")]]
void carriers(const Opl2Tables& tables, const Carrier* list, int count, std::uint32_t* phase_after,
              std::int32_t* sum, int n) {
    const Roms& r = roms(tables);
    for (int i = 0; i < count; ++i) phase_after[i] = carrier(r, list[i], sum, n);
}

}  // namespace opl::wide::avx2

#endif
