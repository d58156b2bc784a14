#pragma once
// The AVX2 parts of the stage kernels, shared by the AVX2 and AVX-512
// translation units (include only in translation units compiled for AVX2 or
// more). Internal linkage throughout, as in filter_stage_rules.h.
#include <immintrin.h>

#include <cstdint>

#include "predict/filter_stage_rules.h"

namespace noxa_ape {
namespace stage_avx2 {

// Sixteen taps per register, 32 per loop step with two accumulators; an order
// that is an odd multiple of 16 ends with one more register of taps.
// Coefficients use unaligned moves: on 32-byte aligned arrays they cost the
// same as aligned ones, and arrays that are only 16-byte aligned stay safe.
// vpsignw applies the direction (negate, keep or zero the steps) without a
// data-dependent branch.
static inline void taps16(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, __m256i signs,
                          __m256i& sum) {
    __m256i* c = reinterpret_cast<__m256i*>(coefficients);
    __m256i cv = _mm256_loadu_si256(c);
    // Keeps the coefficients in a register: left alone, the compiler reads
    // them from memory twice (once for the multiply-add, once for the
    // update), and loads are what this loop is short of.
    __asm__("" : "+x"(cv));
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(x, cv));
    _mm256_storeu_si256(c, _mm256_add_epi16(cv, _mm256_sign_epi16(a, signs)));
}

// The sixteen entries one lane on (lane i takes lane i + 1) with the low
// entry of newest in lane 15.
static inline __m256i shift_in(__m256i v, __m128i newest) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, _mm256_castsi128_si256(newest), 0x21), v, 2);
}

// One sample of a stage. Each output enters the inputs history that the next
// sample reads at once, and each step the steps history, read just as soon.
// Written there as single entries, they would meet a wide load that covers
// several recent narrow stores: the store queue cannot serve such a load, so
// it waits until those stores reach the cache, which chains every sample to
// the retirement of the one before and costs more than the arithmetic of a
// short filter.
//
// So the newest sixteen taps of both histories, loaded as one register each
// for the dot product and the update, are written back whole: shifted one
// entry on, with the new output (or step) in the last lane, to the sixteen
// entries ending at the cursor. The next sample's load of its newest sixteen
// taps is then exactly that store, which the store queue serves. The older
// taps are at least two samples old when read, and the step halvings happen
// in the register before it is stored. The histories hold the same entries
// as if written one by one.
//
// finish_stage_step takes the sums of the older taps (the caller has run the
// dot product and update over all but the newest sixteen) and does the
// rest but the cursor's advance: the newest taps, the output, the step and
// the write-back. signs holds the direction in every lane.
static inline int32_t finish_stage_step(FilterStageState& s, int32_t value, __m256i signs, __m256i older_sums) {
    using namespace stage_rules;
    const int32_t older = s.order - 16;
    int16_t* const input_cursor = s.inputs;
    int16_t* const step_cursor = steps_cursor(s);
    const __m256i newest_inputs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input_cursor - 16));
    const __m256i newest_steps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step_cursor - 16));
    __m256i* const c = reinterpret_cast<__m256i*>(s.coefficients + older);
    __m256i cv = _mm256_loadu_si256(c);
    __asm__("" : "+x"(cv));
    const __m256i sum8 = _mm256_add_epi32(older_sums, _mm256_madd_epi16(newest_inputs, cv));
    _mm256_storeu_si256(c, _mm256_add_epi16(cv, _mm256_sign_epi16(newest_steps, signs)));

    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t output = stage_output(s, value, _mm_cvtsi128_si32(sum));
    const int32_t step = record_step(s, output);

    // Lane i of the stored registers is the entry 15 − i places before the
    // new cursor's: halvings at 1, 2 and 8 places back for the magnitude
    // rule, 4 and 8 for the sign rule.
    const __m256i halve = s.magnitude_rule ? _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0)
                                           : _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0);
    const __m256i moved_steps = shift_in(newest_steps, _mm_cvtsi32_si128(step));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(input_cursor - 15),
                        shift_in(newest_inputs, _mm_cvtsi32_si128(saturated(output))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(step_cursor - 15),
                        _mm256_blendv_epi8(moved_steps, _mm256_srai_epi16(moved_steps, 1), halve));
    return output;
}

}  // namespace stage_avx2
}  // namespace noxa_ape
