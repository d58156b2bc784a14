#include "filter_kernel_tiers.h"

// Compiled with AVX-512 F and BW enabled (nothing else in the build is);
// the VNNI functions enable VNNI for themselves, so that nothing the BW
// functions contain can use it. Only called when cpu_features() reports the
// instructions and the operating system's ZMM state.
#if defined(__AVX512F__) && defined(__AVX512BW__)
#include <immintrin.h>

#include "filter_stage_avx2.h"

#define NOXA_VNNI __attribute__((target("avx512vnni")))

namespace noxa_ape {
namespace {

// Thirty-two taps per register: one dot-product step and update. There is
// no vpsignw for 512-bit registers, so the direction multiplies the steps
// (vpmullw keeps the low 16 bits: the wrapped negation for −1). mask selects
// the taps (all 32, or the first 16 for an order that is an odd multiple of
// 16); coefficients are 64-byte aligned, inputs and steps unaligned.
inline __m512i madd_update(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, __m512i signs,
                           __mmask32 mask, __m512i* products) {
    __m512i cv = _mm512_maskz_loadu_epi16(mask, coefficients);
    __asm__("" : "+v"(cv));
    const __m512i x = _mm512_maskz_loadu_epi16(mask, inputs);
    const __m512i a = _mm512_maskz_loadu_epi16(mask, adapt);
    _mm512_mask_storeu_epi16(coefficients, mask, _mm512_add_epi16(cv, _mm512_mullo_epi16(a, signs)));
    *products = x;
    return cv;
}

// The older taps (a multiple of 16) with pmaddwd, two accumulators.
inline __m512i older_sums_bw(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t count,
                             __m512i signs) {
    __m512i sum0 = _mm512_setzero_si512();
    __m512i sum1 = _mm512_setzero_si512();
    int32_t j = 0;
    for (; j + 64 <= count; j += 64) {
        __m512i x0;
        __m512i x1;
        const __m512i c0 = madd_update(inputs + j, adapt + j, coefficients + j, signs, ~__mmask32{0}, &x0);
        const __m512i c1 = madd_update(inputs + j + 32, adapt + j + 32, coefficients + j + 32, signs, ~__mmask32{0},
                                       &x1);
        sum0 = _mm512_add_epi32(sum0, _mm512_madd_epi16(x0, c0));
        sum1 = _mm512_add_epi32(sum1, _mm512_madd_epi16(x1, c1));
    }
    for (; j < count; j += 32) {
        const __mmask32 mask = count - j >= 32 ? ~__mmask32{0} : __mmask32{0xffff};
        __m512i x;
        const __m512i c = madd_update(inputs + j, adapt + j, coefficients + j, signs, mask, &x);
        sum0 = _mm512_add_epi32(sum0, _mm512_madd_epi16(x, c));
    }
    return _mm512_add_epi32(sum0, sum1);
}

// The same with vpdpwssd, which adds the pair sums into the accumulator
// modulo 2^32 just as pmaddwd followed by paddd does.
NOXA_VNNI inline __m512i older_sums_vnni(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                                         int32_t count, __m512i signs) {
    __m512i sum0 = _mm512_setzero_si512();
    __m512i sum1 = _mm512_setzero_si512();
    int32_t j = 0;
    for (; j + 64 <= count; j += 64) {
        __m512i x0;
        __m512i x1;
        const __m512i c0 = madd_update(inputs + j, adapt + j, coefficients + j, signs, ~__mmask32{0}, &x0);
        const __m512i c1 = madd_update(inputs + j + 32, adapt + j + 32, coefficients + j + 32, signs, ~__mmask32{0},
                                       &x1);
        sum0 = _mm512_dpwssd_epi32(sum0, x0, c0);
        sum1 = _mm512_dpwssd_epi32(sum1, x1, c1);
    }
    for (; j < count; j += 32) {
        const __mmask32 mask = count - j >= 32 ? ~__mmask32{0} : __mmask32{0xffff};
        __m512i x;
        const __m512i c = madd_update(inputs + j, adapt + j, coefficients + j, signs, mask, &x);
        sum0 = _mm512_dpwssd_epi32(sum0, x, c);
    }
    return _mm512_add_epi32(sum0, sum1);
}

inline __m512i signs_of(int32_t direction) {
    return _mm512_set1_epi16(static_cast<int16_t>((direction > 0) - (direction < 0)));
}

// The eight 32-bit sums of a 512-bit accumulator folded into 256 bits.
inline __m256i folded(__m512i sums) {
    // Zero-masking extracts: the cast and the plain extract fill with an
    // undefined value that trips GCC 12's -Wuninitialized.
    return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xff, sums, 0),
                            _mm512_maskz_extracti64x4_epi64(0xff, sums, 1));
}

inline int32_t finish_dot(__m512i sums, const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                          int32_t whole, int32_t order, int32_t direction) {
    const int32_t sign = (direction > 0) - (direction < 0);
    const uint32_t tail = dot_adapt_tail(inputs, adapt, coefficients, whole, order, sign);
    const __m256i sum8 = folded(sums);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) + tail);
    _mm256_zeroupper();
    return result;
}

int32_t dot_adapt_avx512bw(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                           int32_t direction) {
    const int32_t whole = order > 0 ? order / 16 * 16 : 0;
    const __m512i sums = older_sums_bw(inputs, adapt, coefficients, whole, signs_of(direction));
    return finish_dot(sums, inputs, adapt, coefficients, whole, order, direction);
}

NOXA_VNNI int32_t dot_adapt_avx512vnni(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                                       int32_t order, int32_t direction) {
    const int32_t whole = order > 0 ? order / 16 * 16 : 0;
    const __m512i sums = older_sums_vnni(inputs, adapt, coefficients, whole, signs_of(direction));
    return finish_dot(sums, inputs, adapt, coefficients, whole, order, direction);
}

// Stage kernels: the older taps in 512-bit registers, the newest sixteen and
// the rest as in the AVX2 tier (filter_stage_avx2.h).
NOXA_APE_INLINE_STEP int32_t stage_step_avx512bw(FilterStageState& s, int32_t value) {
    const int32_t direction = stage_rules::direction_of(value);
    const __m512i sums = older_sums_bw(s.inputs - s.order, stage_rules::steps_cursor(s) - s.order, s.coefficients,
                                       s.order - 16, signs_of(direction));
    const int32_t output = stage_avx2::finish_stage_step(s, value, _mm256_set1_epi16(static_cast<int16_t>(direction)),
                                                         folded(sums));
    _mm256_zeroupper();
    stage_rules::advance(s);
    return output;
}

NOXA_VNNI NOXA_APE_INLINE_STEP int32_t stage_step_avx512vnni(FilterStageState& s, int32_t value) {
    const int32_t direction = stage_rules::direction_of(value);
    const __m512i sums = older_sums_vnni(s.inputs - s.order, stage_rules::steps_cursor(s) - s.order, s.coefficients,
                                         s.order - 16, signs_of(direction));
    const int32_t output = stage_avx2::finish_stage_step(s, value, _mm256_set1_epi16(static_cast<int16_t>(direction)),
                                                         folded(sums));
    _mm256_zeroupper();
    stage_rules::advance(s);
    return output;
}

void stage_run_avx512bw(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&stage_step_avx512bw>(s, values, count);
}

// stage_rules::run_steps, written out: a template without the VNNI target
// cannot inline the VNNI kernel.
NOXA_VNNI void stage_run_avx512vnni(FilterStageState& s, int32_t* values, int32_t count) {
    FilterStageState local = s;
    for (int32_t i = 0; i < count; ++i) values[i] = stage_step_avx512vnni(local, values[i]);
    s = local;
}

void stage_run_pair_avx512bw(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                             int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&stage_step_avx512bw>(first, first_values, second, second_values, count);
}

NOXA_VNNI void stage_run_pair_avx512vnni(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                         int32_t* second_values, int32_t count) {
    FilterStageState a = first;
    FilterStageState b = second;
    for (int32_t i = 0; i < count; ++i) {
        first_values[i] = stage_step_avx512vnni(a, first_values[i]);
        second_values[i] = stage_step_avx512vnni(b, second_values[i]);
    }
    first = a;
    second = b;
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_avx512bw_entry = &dot_adapt_avx512bw;
const decltype(&dot_adapt_scalar) dot_adapt_avx512vnni_entry = &dot_adapt_avx512vnni;
const StageStepFn stage_step_avx512bw_entry = &stage_step_avx512bw;
const StageRunFn stage_run_avx512bw_entry = &stage_run_avx512bw;
const StagePairRunFn stage_run_pair_avx512bw_entry = &stage_run_pair_avx512bw;
const StageStepFn stage_step_avx512vnni_entry = &stage_step_avx512vnni;
const StageRunFn stage_run_avx512vnni_entry = &stage_run_avx512vnni;
const StagePairRunFn stage_run_pair_avx512vnni_entry = &stage_run_pair_avx512vnni;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx512bw_entry = nullptr;
const decltype(&dot_adapt_scalar) dot_adapt_avx512vnni_entry = nullptr;
const StageStepFn stage_step_avx512bw_entry = nullptr;
const StageRunFn stage_run_avx512bw_entry = nullptr;
const StagePairRunFn stage_run_pair_avx512bw_entry = nullptr;
const StageStepFn stage_step_avx512vnni_entry = nullptr;
const StageRunFn stage_run_avx512vnni_entry = nullptr;
const StagePairRunFn stage_run_pair_avx512vnni_entry = nullptr;
}  // namespace noxa_ape

#endif
