// The carrier loop of opl2_wide.h on AVX2: eight operator outputs per vector in 32-bit lanes,
// reading the scalar loops' wave-level and output tables by gathers, so the samples are theirs.
#include "opl/opl2_wide.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "opl/opl2_tables.h"

// GCC 12 reports the intrinsics' own undefined-register idiom as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace opl::wide::avx2 {

namespace {

#define OPL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// The output of a phase (low 10 bits) plus modulation, as the scalar loops compute it: the
// wave's level and then its output, each a 32-bit gather from the 16-bit tables (scale 2)
// whose upper half, the next element, is dropped.
OPL_AVX2 __m256i output(const std::uint16_t* wave_level, const std::int16_t* output_of_level, __m256i phase,
                        __m256i attenuation) {
    const __m256i index = _mm256_and_si256(phase, _mm256_set1_epi32(0x3FF));
    const __m256i level = _mm256_and_si256(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(wave_level), index, 2), _mm256_set1_epi32(0xFFFF));
    const __m256i at = _mm256_add_epi32(level, _mm256_slli_epi32(attenuation, 3));
    const __m256i out = _mm256_i32gather_epi32(reinterpret_cast<const int*>(output_of_level), at, 2);
    return _mm256_srai_epi32(_mm256_slli_epi32(out, 16), 16);
}

OPL_AVX2 std::uint32_t carrier(const Opl2Tables& t, const Carrier& c, std::int32_t* sum, int n) {
    const PhaseRun& run = c.run;
    const std::uint16_t* wave_level = t.wave_level[c.wave].data();
    const std::int16_t* output_of_level = t.output_of_level.data();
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
        const __m256i out = output(wave_level, output_of_level, _mm256_add_epi32(phase, modulation), attenuation);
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
    for (int i = 0; i < count; ++i) phase_after[i] = carrier(tables, list[i], sum, n);
}

}  // namespace opl::wide::avx2

#endif
