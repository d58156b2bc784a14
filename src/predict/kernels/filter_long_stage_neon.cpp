#include "filter_kernel_tiers.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include "filter_stage_neon.h"

// Runs of the long stages (256 and 1280 taps) in blocks of samples, on NEON.
//
// A sample's direction is the sign of its incoming value, known before its
// dot product, and its update of the coefficients is the direction times the
// steps window. So for the taps whose history entries no sample of a block
// changes, one pass serves the whole block: each register of coefficients is
// loaded once, feeds the dot product of the block's first sample, is updated
// by that sample's direction and steps, feeds the second sample's dot
// product, and so on; it is stored once at the end. The updates are the same
// 16-bit wrap-around additions, in the same order per coefficient, as sample
// by sample, and the products widen to 32-bit lanes that wrap as the scalar
// sums do.
//
// An entry is final once it is older than the newest sixteen before the
// block's first cursor, and at least nine places before the cursor of every
// sample of the block: its input was written before the block, and its step
// was last halved eight places on. With the newest sixteen taps left out,
// blocks of four meet that. Those sixteen taps are carried in registers from
// one sample to the next and go sample by sample: each sample adds its share
// of the block's pass, computes its output and step, and writes the sixteen
// newest entries of both histories back whole (so that the next sample's
// wide loads of them meet whole stores, not single entries).

namespace noxa_ape {
namespace {

using stage_neon::lane_sum;
using stage_neon::load16;
using stage_neon::multiply_add8;
using stage_neon::shift_in;
using stage_neon::store16;
using stage_neon::Taps16;

constexpr int32_t kLane = 16;

// Samples per block pass, as on the other tiers.
constexpr int kBlock = 4;

// c + a × the sign in lane K of signs: the low 16 bits of the steps, their
// negation or nothing, added with wrap-around.
template <int K>
inline int16x8_t adapt8(int16x8_t c, int16x8_t a, int16x4_t signs) {
    return vmlaq_lane_s16(c, a, signs, K);
}

// Registers of coefficients per step of a block pass: two where there are
// 32 vector registers, each with its own sum per sample so that a sample's
// consecutive multiply-adds do not wait for each other; one on 32-bit ARM,
// whose 16 registers could not hold two sums per sample of a block and the
// pass spilled them to the stack.
#if defined(__aarch64__)
constexpr int kPassRegisters = 2;
#else
constexpr int kPassRegisters = 1;
#endif

// Sample k's share of a step of a block pass (nothing for k >= K): its
// products with the coefficients, then its update of them. inputs and steps
// are the block's first sample's windows at these taps.
template <int k, int K>
inline void older_sample(const int16_t* inputs, const int16_t* steps, int16x4_t signs,
                         int16x8_t (&coefficients)[kPassRegisters], int32x4_t (&sums)[4][kPassRegisters]) {
    if constexpr (k < K) {
        for (int r = 0; r < kPassRegisters; ++r) {
            sums[k][r] = multiply_add8(sums[k][r], vld1q_s16(inputs + k + 8 * r), coefficients[r]);
        }
        for (int r = 0; r < kPassRegisters; ++r) {
            coefficients[r] = adapt8<k>(coefficients[r], vld1q_s16(steps + k + 8 * r), signs);
        }
    }
}

// The dot products of the K samples of a block over the taps [0, taps) and
// the K updates of those coefficients. inputs and steps are the windows of
// the block's first sample; sample k's are k entries on. Lane k of signs is
// sample k's direction. taps is a multiple of 16 (every order is).
template <int K>
inline void older_taps(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                       int16x4_t signs, int32_t (&dots)[K]) {
    static_assert(K >= 1 && K <= 4, "a sign lane per sample");
    constexpr int32_t kStep = 8 * kPassRegisters;
    // Four samples' slots whatever K, so that every slot a sample may name exists.
    int32x4_t sums[4][kPassRegisters];
    for (auto& sample : sums) {
        for (int32x4_t& sum : sample) sum = vdupq_n_s32(0);
    }
    for (int32_t j = 0; j + kStep <= taps; j += kStep) {
        int16x8_t c[kPassRegisters];
        for (int r = 0; r < kPassRegisters; ++r) c[r] = vld1q_s16(coefficients + j + 8 * r);
        older_sample<0, K>(inputs + j, steps + j, signs, c, sums);
        older_sample<1, K>(inputs + j, steps + j, signs, c, sums);
        older_sample<2, K>(inputs + j, steps + j, signs, c, sums);
        older_sample<3, K>(inputs + j, steps + j, signs, c, sums);
        for (int r = 0; r < kPassRegisters; ++r) vst1q_s16(coefficients + j + 8 * r, c[r]);
    }
    for (int k = 0; k < K; ++k) {
        int32x4_t sum = sums[k][0];
        for (int r = 1; r < kPassRegisters; ++r) sum = vaddq_s32(sum, sums[k][r]);
        dots[k] = static_cast<int32_t>(lane_sum(sum));
    }
}

// The newest sixteen taps of a stage between two rolls, in registers.
//
// What chains one sample to the next is the newest input: the output just
// computed, saturated, is the next sample's newest tap. So that tap's product
// is taken apart, in scalar arithmetic, and the registers of inputs lag one
// entry behind: their products with the coefficients, the lane sum and the
// coefficient update wait for nothing of the sample before.
class NewestTaps final {
public:
    explicit NewestTaps(FilterStageState& s)
        : s_(s),
          halvings_(s.magnitude_rule != 0),
          lagged_inputs_(load16(s.inputs - kLane - 1)),
          steps_(load16(stage_rules::steps_cursor(s) - kLane)),
          coefficients_(load16(s.coefficients + s.order - kLane)),
          newest_input_(s.inputs[-1]) {}

    NewestTaps(const NewestTaps&) = delete;
    NewestTaps& operator=(const NewestTaps&) = delete;
    ~NewestTaps() { store16(s_.coefficients + s_.order - kLane, coefficients_); }

    // One sample, given its direction and its dot product over the older
    // taps; leaves the cursor one on (the caller rolls).
    int32_t step(int32_t value, int16_t sign, int32_t older_dot) {
        using namespace stage_rules;
        // All but the newest tap: the lagged registers one entry on, the
        // newest lane empty.
        const Taps16 but_newest = shift_in(lagged_inputs_, 0);
        int32x4_t sum = vmull_s16(vget_low_s16(but_newest.low), vget_low_s16(coefficients_.low));
        sum = multiply_add8(sum, but_newest.high, coefficients_.high);
#if defined(__aarch64__)
        sum = vmlal_high_s16(sum, but_newest.low, coefficients_.low);
#else
        sum = vmlal_s16(sum, vget_high_s16(but_newest.low), vget_high_s16(coefficients_.low));
#endif
        const int32_t newest_coefficient = vgetq_lane_s16(coefficients_.high, 7);
        coefficients_.low = vmlaq_n_s16(coefficients_.low, steps_.low, sign);
        coefficients_.high = vmlaq_n_s16(coefficients_.high, steps_.high, sign);
        const int32_t known = wrapping_add(older_dot, static_cast<int32_t>(lane_sum(sum)));
        // One 16 × 16-bit product: it fits in 32 bits.
        const int32_t output = stage_output(s_, value, wrapping_add(known, newest_input_ * newest_coefficient));
        const int32_t step = record_step(s_, output);
        lagged_inputs_ = shift_in(lagged_inputs_, static_cast<int16_t>(newest_input_));
        newest_input_ = saturated(output);
        steps_ = halvings_.apply(shift_in(steps_, static_cast<int16_t>(step)));
        store16(s_.inputs - 15, shift_in(lagged_inputs_, static_cast<int16_t>(newest_input_)));
        store16(steps_cursor(s_) - 15, steps_);
        ++s_.inputs;
        return output;
    }

private:
    FilterStageState& s_;
    const stage_neon::StepHalvings halvings_;
    // The sixteen inputs before the newest.
    Taps16 lagged_inputs_;
    Taps16 steps_;
    Taps16 coefficients_;
    int32_t newest_input_;
};

// The directions of a block's K samples and their dot products over the
// older taps, from one pass over those taps.
template <int K>
struct OlderTaps final {
    int16_t signs[K];
    int32_t dots[K];

    OlderTaps(FilterStageState& s, const int32_t* values) {
        int16_t lanes[4] = {0, 0, 0, 0};
        for (int k = 0; k < K; ++k) {
            signs[k] = static_cast<int16_t>(stage_rules::direction_of(values[k]));
            lanes[k] = signs[k];
        }
        older_taps<K>(s.inputs - s.order, stage_rules::steps_cursor(s) - s.order, s.coefficients, s.order - kLane,
                      vld1_s16(lanes), dots);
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

void long_stage_run_neon(FilterStageState& state, int32_t* values, int32_t count) {
    FilterStageState s = state;
    // Blocks end at the next roll at the latest.
    stage_rules::for_each_piece_between_rolls(s, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
        {
            NewestTaps newest(s);
            int32_t i = done;
            for (; i + kBlock <= done + n; i += kBlock) run_block<kBlock>(s, newest, values + i);
            for (; i < done + n; ++i) run_block<1>(s, newest, values + i);
        }
        stage_rules::roll_at_end(s);
    });
    state = s;
}

// Two stages block by block, their samples interleaved.
void long_stage_run_pair_neon(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                              int32_t* second_values, int32_t count) {
    FilterStageState a = first;
    FilterStageState b = second;
    stage_rules::for_each_piece_between_rolls(a, b, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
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
    });
    first = a;
    second = b;
}

}  // namespace

const StageRunFn long_stage_run_neon_entry = &long_stage_run_neon;
const StagePairRunFn long_stage_run_pair_neon_entry = &long_stage_run_pair_neon;

}  // namespace noxa_ape

#elif defined(__aarch64__) || defined(__arm__)

// A 32-bit ARM build whose compiler was not told about NEON has no NEON
// tier; the table then keeps the portable runs.
namespace noxa_ape {
const StageRunFn long_stage_run_neon_entry = nullptr;
const StagePairRunFn long_stage_run_pair_neon_entry = nullptr;
}  // namespace noxa_ape

#endif
