#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "filter_stage_avx2.h"

// Runs of the long stages (256 and 1280 taps) in blocks of samples.
//
// A sample's direction is the sign of its incoming value, known before its
// dot product, and its update of the coefficients is the direction times the
// steps window. So for the taps whose history entries no sample of a block
// changes, one pass serves the whole block: each register of coefficients is
// loaded once, feeds the dot product of the block's first sample, is updated
// by that sample's direction and steps, feeds the second sample's dot
// product, and so on; it is stored once at the end. That saves all but one
// of the loads and stores of the coefficients, and loads are what bounds the
// loop of a sample at a time. The updates are the same 16-bit wrap-around additions, in the
// same order per coefficient, as sample by sample.
//
// An entry is final once it is older than the newest sixteen before the
// block's first cursor, and at least nine places before the cursor of every
// sample of the block: its input was written before the block, and its step
// was last halved eight places on. With the newest sixteen taps left out,
// blocks of up to nine samples meet that. Those sixteen taps are carried in
// registers from one sample to the next, as the short stages carry theirs,
// and go sample by sample: each sample adds its share of the block's pass,
// computes its output and step, and writes the sixteen newest entries of
// both histories back whole.

namespace noxa_ape {
namespace {

constexpr std::ptrdiff_t kLane = 16;

// Samples per block pass: blocks of two and of eight measured slower.
constexpr int kBlock = 4;

// The dot products of K consecutive samples over the taps [0, taps) and the
// K updates of those coefficients. inputs and steps are the windows of the
// block's first sample; sample k's are k entries on. signs holds each
// sample's direction in every lane.
template <int K>
inline void older_taps(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                       const __m256i (&signs)[K], __m256i (&sums)[K]) {
    // Local sums: the stores of the coefficients (through a type that may
    // alias anything) would otherwise keep the caller's array in memory.
    __m256i acc[K];
    for (int k = 0; k < K; ++k) acc[k] = _mm256_setzero_si256();
    for (int32_t j = 0; j < taps; j += kLane) {
        __m256i* const c = reinterpret_cast<__m256i*>(coefficients + j);
        __m256i cv = _mm256_loadu_si256(c);
        // Keeps the coefficients in a register rather than read twice.
        __asm__("" : "+x"(cv));
        for (int k = 0; k < K; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + j + k));
            acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(x, cv));
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + j + k));
            cv = _mm256_add_epi16(cv, _mm256_sign_epi16(a, signs[k]));
        }
        _mm256_storeu_si256(c, cv);
    }
    for (int k = 0; k < K; ++k) sums[k] = acc[k];
}

// The sixteen entries Offset places on from the start of v, given mid (the
// high half of v and the low half of next) and next, the sixteen after v.
template <int Offset>
inline __m256i window(__m256i v, __m256i mid, __m256i next) {
    if constexpr (Offset == 0) return v;
    else if constexpr (Offset < 8) return _mm256_alignr_epi8(mid, v, 2 * Offset);
    else if constexpr (Offset == 8) return mid;
    else return _mm256_alignr_epi8(next, mid, 2 * (Offset - 8));
}

// older_taps for a block whose first windows start Phase entries after a
// 32-byte boundary, given those boundaries. The windows of the steps come
// from aligned loads and shifts instead of unaligned loads, about half of
// which would straddle cache lines (the histories start on a line, so the
// boundaries are aligned; unaligned moves keep any other start safe). The
// inputs stay unaligned loads: shifting those too measured slower.
template <int Phase, int K, size_t... Ks>
inline void older_taps_aligned(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                               const __m256i (&signs)[K], __m256i (&sums)[K], std::index_sequence<Ks...>) {
    static_assert(Phase + K <= 16, "windows within two registers");
    // Local sums: the stores of the coefficients (through a type that may
    // alias anything) would otherwise keep the caller's array in memory.
    __m256i acc[K];
    for (int k = 0; k < K; ++k) acc[k] = _mm256_setzero_si256();
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps));
    for (int32_t j = 0; j < taps; j += kLane) {
        __m256i* const c = reinterpret_cast<__m256i*>(coefficients + j);
        __m256i cv = _mm256_loadu_si256(c);
        __asm__("" : "+x"(cv));
        const __m256i a_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + j + kLane));
        const __m256i a_mid = _mm256_permute2x128_si256(a, a_next, 0x21);
        const __m256i as[K] = {window<Phase + static_cast<int>(Ks)>(a, a_mid, a_next)...};
        a = a_next;
        for (int k = 0; k < K; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + Phase + j + k));
            acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(x, cv));
            cv = _mm256_add_epi16(cv, _mm256_sign_epi16(as[k], signs[k]));
        }
        _mm256_storeu_si256(c, cv);
    }
    for (int k = 0; k < K; ++k) sums[k] = acc[k];
}

template <int Phase, int K>
inline void older_taps_at(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                          const __m256i (&signs)[K], __m256i (&sums)[K]) {
    older_taps_aligned<Phase, K>(inputs - Phase, steps - Phase, coefficients, taps, signs, sums,
                                 std::make_index_sequence<K>());
}

// The sums of a block of four, as one type (a vector type's attributes
// would be lost in the table's template arguments).
struct BlockSums {
    __m256i v[4];
};

// older_taps_at for a block of four whose directions are all nonzero, with
// the directions as constants: bit k of Rising set when sample k adds the
// steps, clear when it subtracts them. One instruction per sample and
// register of taps fewer than applying the directions as data, and the
// pass is bound by the instructions it issues; a table of these is chosen
// from at run time, once per block.

template <int Phase, int Rising, size_t... Ks>
void older_taps_directed(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                         BlockSums& sums, std::index_sequence<Ks...>) {
    inputs -= Phase;
    steps -= Phase;
    __m256i acc[4];
    for (int k = 0; k < 4; ++k) acc[k] = _mm256_setzero_si256();
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps));
    for (int32_t j = 0; j < taps; j += kLane) {
        __m256i* const c = reinterpret_cast<__m256i*>(coefficients + j);
        __m256i cv = _mm256_loadu_si256(c);
        __asm__("" : "+x"(cv));
        const __m256i a_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + j + kLane));
        const __m256i a_mid = _mm256_permute2x128_si256(a, a_next, 0x21);
        const __m256i as[4] = {window<Phase + static_cast<int>(Ks)>(a, a_mid, a_next)...};
        a = a_next;
        for (int k = 0; k < 4; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + Phase + j + k));
            acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(x, cv));
            cv = (Rising >> k) & 1 ? _mm256_add_epi16(cv, as[k]) : _mm256_sub_epi16(cv, as[k]);
        }
        _mm256_storeu_si256(c, cv);
    }
    for (int k = 0; k < 4; ++k) sums.v[k] = acc[k];
}

using DirectedPass = void (*)(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                              BlockSums& sums);

template <int Phase, int Rising>
void directed_pass(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps, BlockSums& sums) {
    older_taps_directed<Phase, Rising>(inputs, steps, coefficients, taps, sums, std::make_index_sequence<4>());
}

template <int Phase, size_t... Rising>
constexpr std::array<DirectedPass, 16> directed_passes(std::index_sequence<Rising...>) {
    return {&directed_pass<Phase, static_cast<int>(Rising)>...};
}

// By phase / 4 and the directions' bits.
constexpr std::array<DirectedPass, 16> kDirectedPasses[4] = {
    directed_passes<0>(std::make_index_sequence<16>()), directed_passes<4>(std::make_index_sequence<16>()),
    directed_passes<8>(std::make_index_sequence<16>()), directed_passes<12>(std::make_index_sequence<16>())};

// Orders from which the directed passes pay: the indirect call to one of
// them mispredicts about every block, which a short pass does not cover
// (order 256 measured slower with them, 1280 about 10 % faster).
constexpr int32_t kDirectedPassOrder = 512;

// The eight lanes of each of four sums added up, sum k in lane k.
inline __m128i horizontal_sums4(__m256i s0, __m256i s1, __m256i s2, __m256i s3) {
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
    return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

template <int K>
inline void horizontal_sums(const __m256i (&sums)[K], int32_t (&dots)[K]) {
    static_assert(K == 1 || K == 2 || K % 4 == 0, "blocks of 1, 2 or a multiple of 4");
    if constexpr (K == 1) {
        const __m256i z = _mm256_setzero_si256();
        dots[0] = _mm_cvtsi128_si32(horizontal_sums4(sums[0], z, z, z));
    } else if constexpr (K == 2) {
        const __m256i z = _mm256_setzero_si256();
        const __m128i v = horizontal_sums4(sums[0], sums[1], z, z);
        dots[0] = _mm_cvtsi128_si32(v);
        dots[1] = _mm_extract_epi32(v, 1);
    } else {
        for (int k = 0; k < K; k += 4) {
            const __m128i v = horizontal_sums4(sums[k], sums[k + 1], sums[k + 2], sums[k + 3]);
            dots[k] = _mm_cvtsi128_si32(v);
            dots[k + 1] = _mm_extract_epi32(v, 1);
            dots[k + 2] = _mm_extract_epi32(v, 2);
            dots[k + 3] = _mm_extract_epi32(v, 3);
        }
    }
}

// The newest sixteen taps of a stage between two rolls, in registers.
//
// What chains one sample to the next is the newest input: the output just
// computed, saturated, is the next sample's newest tap. So that tap's product
// is taken apart, in scalar arithmetic, and the register of inputs lags one
// entry behind: its product with the coefficients, the horizontal sum and
// the coefficient update wait for nothing of the sample before, and an
// output waits only for a multiply and an add after the one before it.
class NewestTaps final {
public:
    explicit NewestTaps(FilterStageState& s)
        : s_(s),
          // As in finish_stage_step: the halvings 1, 2 and 8 or 4 and 8 places back.
          halve_(s.magnitude_rule ? _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0)
                                  : _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0)),
          lagged_inputs_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.inputs - kLane - 1))),
          steps_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(stage_rules::steps_cursor(s) - kLane))),
          coefficients_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.coefficients + s.order - kLane))),
          newest_input_(s.inputs[-1]) {}

    NewestTaps(const NewestTaps&) = delete;
    NewestTaps& operator=(const NewestTaps&) = delete;
    ~NewestTaps() {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s_.coefficients + s_.order - kLane), coefficients_);
    }

    // One sample, given its direction and its dot product over the older
    // taps; leaves the cursor one on (the caller rolls).
    int32_t step(int32_t value, __m256i signs, int32_t older_dot) {
        using namespace stage_rules;
        // All but the newest tap: the lagged register one entry on, the
        // newest lane empty.
        const __m256i but_newest = stage_avx2::shift_in(lagged_inputs_, _mm_setzero_si128());
        const __m256i sum8 = _mm256_madd_epi16(but_newest, coefficients_);
        const int32_t newest_coefficient = static_cast<int16_t>(_mm256_extract_epi16(coefficients_, 15));
        coefficients_ = _mm256_add_epi16(coefficients_, _mm256_sign_epi16(steps_, signs));
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t known = wrapping_add(older_dot, _mm_cvtsi128_si32(sum));
        // One 16 × 16-bit product: it fits in 32 bits.
        const int32_t output = stage_output(s_, value, wrapping_add(known, newest_input_ * newest_coefficient));
        const int32_t step = record_step(s_, output);
        lagged_inputs_ = stage_avx2::shift_in(lagged_inputs_, _mm_cvtsi32_si128(newest_input_));
        newest_input_ = saturated(output);
        const __m256i moved_steps = stage_avx2::shift_in(steps_, _mm_cvtsi32_si128(step));
        steps_ = _mm256_blendv_epi8(moved_steps, _mm256_srai_epi16(moved_steps, 1), halve_);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s_.inputs - 15),
                            stage_avx2::shift_in(lagged_inputs_, _mm_cvtsi32_si128(newest_input_)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(steps_cursor(s_) - 15), steps_);
        ++s_.inputs;
        return output;
    }

private:
    FilterStageState& s_;
    const __m256i halve_;
    // The sixteen inputs before the newest.
    __m256i lagged_inputs_;
    __m256i steps_;
    __m256i coefficients_;
    int32_t newest_input_;
};

// The directions of a block's K samples and their dot products over the
// older taps, from one pass over those taps.
template <int K>
struct OlderTaps final {
    __m256i signs[K];
    int32_t dots[K];

    OlderTaps(FilterStageState& s, const int32_t* values) {
        for (int k = 0; k < K; ++k) {
            signs[k] = _mm256_set1_epi16(static_cast<int16_t>(stage_rules::direction_of(values[k])));
        }
        int rising = 0;
        bool nonzero = true;
        for (int k = 0; k < K; ++k) {
            rising |= static_cast<int>(values[k] < 0) << k;
            nonzero = nonzero && values[k] != 0;
        }
        __m256i sums[K];
        older_sums(s, signs, sums, rising, nonzero);
        horizontal_sums<K>(sums, dots);
    }

private:
    // The pass at the phase of the block's windows: blocks that start at a
    // multiple of K samples after a roll (all but those after a run of
    // another length) get aligned loads of the steps.
    static void older_sums(FilterStageState& s, const __m256i (&signs)[K], __m256i (&sums)[K], int values_rising,
                           bool values_nonzero) {
        const int16_t* const inputs = s.inputs - s.order;
        const int16_t* const steps = stage_rules::steps_cursor(s) - s.order;
        const int32_t taps = s.order - 16;
        const auto phase = static_cast<int32_t>(inputs - s.base) & 15;
        if constexpr (K == 4) {
            if ((phase & 3) == 0 && s.order >= kDirectedPassOrder && values_nonzero) {
                BlockSums block;
                kDirectedPasses[phase >> 2][values_rising](inputs, steps, s.coefficients, taps, block);
                for (int k = 0; k < K; ++k) sums[k] = block.v[k];
                return;
            }
            switch (phase) {
                case 0: return older_taps_at<0, K>(inputs, steps, s.coefficients, taps, signs, sums);
                case 4: return older_taps_at<4, K>(inputs, steps, s.coefficients, taps, signs, sums);
                case 8: return older_taps_at<8, K>(inputs, steps, s.coefficients, taps, signs, sums);
                case 12: return older_taps_at<12, K>(inputs, steps, s.coefficients, taps, signs, sums);
                default: break;
            }
        }
        older_taps<K>(inputs, steps, s.coefficients, taps, signs, sums);
    }
};

// K samples of values through the stage whose newest taps are newest.
template <int K>
inline void run_block(FilterStageState& s, NewestTaps& newest, int32_t* values) {
    const OlderTaps<K> older(s, values);
    for (int k = 0; k < K; ++k) values[k] = newest.step(values[k], older.signs[k], older.dots[k]);
}

// The same for two stages: both passes, then the samples of both in turn,
// so that the two stages' serial parts (the newest taps, the output and the
// step of each sample) overlap.
template <int K>
inline void run_block_pair(FilterStageState& a, NewestTaps& newest_a, int32_t* a_values, FilterStageState& b,
                           NewestTaps& newest_b, int32_t* b_values) {
    const OlderTaps<K> older_a(a, a_values);
    const OlderTaps<K> older_b(b, b_values);
    for (int k = 0; k < K; ++k) {
        a_values[k] = newest_a.step(a_values[k], older_a.signs[k], older_a.dots[k]);
        b_values[k] = newest_b.step(b_values[k], older_b.signs[k], older_b.dots[k]);
    }
}

// n samples that end at or before the next roll.
inline void run_between_rolls(FilterStageState& s, int32_t* values, int32_t n) {
    NewestTaps newest(s);
    int32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) run_block<kBlock>(s, newest, values + i);
    for (; i < n; ++i) run_block<1>(s, newest, values + i);
}

void long_stage_run_avx2(FilterStageState& state, int32_t* values, int32_t count) {
    FilterStageState s = state;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, stage_rules::before_roll(s));
        run_between_rolls(s, values + done, n);
        stage_rules::roll_at_end(s);
        done += n;
    }
    state = s;
    _mm256_zeroupper();
}

// Two stages block by block, their samples interleaved.
void long_stage_run_pair_avx2(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                              int32_t* second_values, int32_t count) {
    FilterStageState a = first;
    FilterStageState b = second;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, std::min(stage_rules::before_roll(a), stage_rules::before_roll(b)));
        {
            NewestTaps newest_a(a);
            NewestTaps newest_b(b);
            int32_t i = done;
            for (; i + kBlock <= done + n; i += kBlock) {
                run_block_pair<kBlock>(a, newest_a, first_values + i, b, newest_b, second_values + i);
            }
            for (; i < done + n; ++i) run_block_pair<1>(a, newest_a, first_values + i, b, newest_b, second_values + i);
        }
        stage_rules::roll_at_end(a);
        stage_rules::roll_at_end(b);
        done += n;
    }
    first = a;
    second = b;
    _mm256_zeroupper();
}

}  // namespace

const StageRunFn long_stage_run_avx2_entry = &long_stage_run_avx2;
const StagePairRunFn long_stage_run_pair_avx2_entry = &long_stage_run_pair_avx2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const StageRunFn long_stage_run_avx2_entry = nullptr;
const StagePairRunFn long_stage_run_pair_avx2_entry = nullptr;
}  // namespace noxa_ape

#endif
