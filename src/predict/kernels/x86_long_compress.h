#pragma once
// Runs of the long stages (256 and 1280 taps) in the compressing direction,
// in blocks of four samples, over the lanes V of an x86 tier; one body for
// every tier, compiled in each tier's translation unit.
//
// Compressing, a sample's direction is the sign of its value, which is known
// only after its dot product over all the taps, and its update of the
// coefficients is the direction times its steps window. Sample by sample
// that is a pass over the taps each, with every coefficient register loaded
// and stored once per sample. In a block of four, the samples' dot products
// over the older taps come from one pass instead: with c the coefficients at
// the block's start, sample k's coefficients are c + Σ_{i<k} d_i a_i, and as
// long as no coefficient leaves the 16-bit range within the block (the sum
// of three steps of at most 32 each, checked in the pass), its dot product
// is c·x_k + Σ_{i<k} d_i (a_i·x_k) modulo 2^32. The pass computes the four
// c·x_k, applies the four updates of the block before and stores each
// register once. The a_i·x_k need no pass: over the older taps, whose steps
// are final, each is a correlation of the steps history with the inputs
// history at a lag of one to three samples, and those slide from one sample
// to the next by one product leaving and one entering. A block that fails
// the check runs sample by sample instead.
//
// The newest register of taps goes sample by sample, exactly, with its
// coefficients and its steps window carried in registers: its steps still
// change (halvings) while the block runs, those of the older taps are final
// (sixteen samples old or more, and every step is halved for the last time
// eight samples on), and each goes to memory once it is final, long before a
// pass loads it. The outputs, known in advance, enter the inputs history
// before the block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "predict/filter_stage_rules.h"
#include "x86_long_stage.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// V: the lanes of the passes; N: those of the newest taps, carried sample by
// sample in kNewest registers, as many as make one register of V (wider
// passes pay where the serial work of a sample does not: see
// x86_wide_tier.h); Kernels: the stage kernels of N's tier.
template <class V, class N, class Kernels>
struct LongCompress {
    using Vec = typename V::Vec;
    using Direction = typename V::Direction;
    using NVec = typename N::Vec;
    static constexpr int kLanes = V::kLanes;
    static constexpr int kNewest = V::kLanes / N::kLanes;
    static constexpr int kBlock = 4;
    // Coefficients of at most this magnitude cannot wrap within a block: the
    // steps of three samples, at most 32 each, move them.
    static constexpr int32_t kSafe = 32767 - 3 * 32;

    // The sums of a block's pass, c·x_k, and the largest coefficient.
    struct BlockSums {
        Vec p[kBlock];
        Vec peak;
    };

    // dot_adapt's direction as the passes' lanes take it.
    static Direction update_of(int32_t direction) {
        return V::direction_of_value(static_cast<int32_t>(direction < 0) - static_cast<int32_t>(direction > 0));
    }

    // The updates of the four samples before a block, as a pass applies
    // them: prev[i] belongs to the sample 4 − i before.
    struct DirectionsAsData {
        Direction prev[kBlock];
        Vec operator()(int i, Vec c, Vec steps) const { return V::adapt(c, steps, prev[i]); }
    };

    // The same as constants, for four nonzero directions, as the
    // decompressing passes take them: bit i of Rising set when sample i
    // adds its steps; one of sixteen passes is chosen per block.
    template <int Rising>
    using DirectionsAsConstants = typename LongStage<V>::template DirectionsAsConstants<Rising>;

    // The pass over the older taps [0, taps) of the block whose first
    // sample's windows start at x and a: applies the updates of the four
    // samples before (sample 4 − i before's window starts at a − 4 + i,
    // phase entries after a register boundary of the histories), stores the
    // coefficients, and sums.
    template <class Adapt>
    NOXA_APE_INLINE_STEP static void pass(const int16_t* x, const int16_t* a, int16_t* coefficients, int32_t taps,
                                          int32_t phase, const Adapt& adapt, BlockSums& sums) {
        V::template with_steps<kBlock>(a - kBlock, phase, [&](auto& windows) NOXA_APE_INLINE_LAMBDA {
            // One set of sums: the four samples' multiply-adds per register
            // already overlap, and a second set (registers in turn) measured
            // about 3 % slower at 1280 taps, on zmm and ymm alike.
            Vec p[kBlock];
            for (int k = 0; k < kBlock; ++k) p[k] = V::zero();
            Vec peak = V::zero();
            for (int32_t j = 0; j < taps; j += kLanes) taps_of(x, windows, coefficients, j, adapt, p, peak);
            for (int k = 0; k < kBlock; ++k) sums.p[k] = p[k];
            sums.peak = peak;
        });
    }

    template <class Steps, class Adapt>
    NOXA_APE_INLINE_STEP static void taps_of(const int16_t* x, Steps& steps, int16_t* coefficients, int32_t j,
                                             const Adapt& adapt, Vec (&p)[kBlock], Vec& peak) {
        Vec windows[kBlock];
        steps.windows(j, windows);
        Vec c = V::load(coefficients + j);
        V::keep(c);
        for (int i = 0; i < kBlock; ++i) c = adapt(i, c, windows[i]);
        peak = V::max16u(peak, V::abs16(c));
        V::store(coefficients + j, c);
        for (int k = 0; k < kBlock; ++k) p[k] = V::add_products(p[k], V::load(x + j + k), c);
    }

    template <int Rising>
    static void directed_pass(const int16_t* x, const int16_t* a, int16_t* coefficients, int32_t taps, int32_t phase,
                              BlockSums& sums) {
        pass(x, a, coefficients, taps, phase, DirectionsAsConstants<Rising>{}, sums);
    }

    using DirectedPass = void (*)(const int16_t* x, const int16_t* a, int16_t* coefficients, int32_t taps,
                                  int32_t phase, BlockSums& sums);

    template <size_t... Rising>
    static constexpr std::array<DirectedPass, 16> directed_passes(std::index_sequence<Rising...>) {
        return {&directed_pass<static_cast<int>(Rising)>...};
    }

    // Orders from which the directed passes pay for their indirect call,
    // which mispredicts about every block.
    static constexpr int32_t kDirectedPassOrder = 512;

    // The correlations a_m · x_{m+L} over the older taps for the lags L = 1,
    // 2, 3, at a sample m whose windows start at x and a, in 32-bit lanes 0
    // to 2 (lane 3 stays 0: the sliding adds lag 4 there, which no sample
    // reads).
    static __m128i correlations(const int16_t* x, const int16_t* a, int32_t taps) {
        Vec sums[3] = {V::zero(), V::zero(), V::zero()};
        for (int32_t j = 0; j < taps; j += kLanes) {
            const Vec steps = V::load(a + j);
            for (int lag = 1; lag <= 3; ++lag)
                sums[lag - 1] = V::add_products(sums[lag - 1], steps, V::load(x + j + lag));
        }
        return _mm_setr_epi32(static_cast<int32_t>(V::sum(sums[0])), static_cast<int32_t>(V::sum(sums[1])),
                              static_cast<int32_t>(V::sum(sums[2])), 0);
    }

    // The updates alone, for the samples of a block whose updates no later
    // pass makes.
    static void update_pass(const int16_t* a, int16_t* coefficients, int32_t taps, const Direction (&prev)[kBlock]) {
        for (int32_t j = 0; j < taps; j += kLanes) {
            Vec c = V::load(coefficients + j);
            for (int i = 0; i < kBlock; ++i) c = V::adapt(c, V::load(a + j - kBlock + i), prev[i]);
            V::store(coefficients + j, c);
        }
    }

    // One stage's run of blocks between two rolls: begun from the state as
    // a portable run leaves it, a block at a time (its pass, then its
    // samples one by one), and finished back to that state. Two stages in
    // turn interleave their samples, whose chains are independent.
    class Blocks {
    public:
        // n outputs (a multiple of kBlock, ending at or before the roll).
        NOXA_APE_INLINE_STEP Blocks(FilterStageState& s, int32_t* values, int32_t n)
            : s_(s), values_(values), older_(s.order - kLanes) {
            using namespace stage_rules;
            // The outputs enter the inputs history first.
            enter_outputs(s, values, n);
            int16_t* const steps = steps_cursor(s);
            for (int r = 0; r < kNewest; ++r) {
                coefficients_[r] = N::load(s.coefficients + older_ + r * N::kLanes);
                steps_[r] = N::load(steps - 1 - kLanes + r * N::kLanes);
            }
            direction_ = s.pending_direction;
            update_ = N::direction_of_value(-s.pending_direction);
            halving_ = s.pending_halving;
            step_ = steps[-1];
            rounding_ = N::lanes32(s.rounding);
            shift_ = _mm_cvtsi32_si128(s.shift);
            halved_ = N::halved_lanes(s.magnitude_rule != 0);
            none_ = N::halved_lanes_none();
            // The updates the next pass makes: at first only that of the
            // sample behind, which a portable run left pending.
            for (int i = 0; i < kBlock; ++i) prev_.prev[i] = update_of(i == kBlock - 1 ? s.pending_direction : 0);
            correlation_ = correlations(s.inputs - s.order, steps - s.order, older_);
        }

        // The pass of the block that starts at the cursor.
        NOXA_APE_INLINE_STEP void pass_block() {
            x_ = s_.inputs - s_.order;
            a_ = stage_rules::steps_cursor(s_) - s_.order;
            // The offset of the windows from a register boundary of the
            // histories, which start on a cache line (the steps history a
            // whole number of lines after the inputs).
            const auto phase = static_cast<int32_t>(x_ - kBlock - s_.base) & (kLanes - 1);
            BlockSums sums;
            if (s_.order >= kDirectedPassOrder && rising_ >= 0) {
                static constexpr std::array<DirectedPass, 16> kDirected = directed_passes(
                    std::make_index_sequence<16>());
                kDirected[rising_](x_, a_, s_.coefficients, older_, phase, sums);
            } else {
                pass(x_, a_, s_.coefficients, older_, phase, prev_, sums);
            }
            linear_ = V::max_lane16u(sums.peak) <= static_cast<uint32_t>(kSafe);
            _mm_store_si128(reinterpret_cast<__m128i*>(p_), V::template sum_lanes<kBlock>(sums.p));
        }

        // Sample k of the block. The chain from one sample to the next stays
        // in vector registers: the dot product's sum, the value, and its
        // direction for the next update and for the older taps' terms.
        NOXA_APE_INLINE_STEP void step(int k) {
            using namespace stage_rules;
            NVec older_dot;
            if (linear_) {
                // The block's earlier samples' updates: d_i (a_i · x_k), with
                // d_i the negated sign of sample i's value.
                older_dot = N::lanes32(static_cast<int32_t>(p_[k]));
                for (int i = 0; i < k; ++i) {
                    older_dot = N::sub32(older_dot, N::sign32(N::lanes32(static_cast<int32_t>(lagged_[i][k - i - 1])),
                                                              values_of_block_[i]));
                }
            } else {
                // Near the 16-bit limits: the older taps sample by sample,
                // with the update of the sample before.
                older_dot = N::lanes32(
                    Kernels::adapt_dot(x_ + k, a_ + k - 1, s_.coefficients, older_, k > 0 ? directions_[k - 1] : 0));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(lagged_[k]), correlation_);
            // Onto the next sample: the oldest tap's product leaves, the
            // newest older tap's enters (its step, a register of V behind
            // this sample's cursor, is final: lane 1 of the carried window of
            // the sample behind).
            // The lags side by side: each 32-bit lane multiplies the pair
            // (entering input, leaving input) by (entering step, −leaving
            // step), steps being at most 32 in magnitude.
            const int32_t entering = N::template lane<1>(steps_[0]);
            const uint32_t steps_pair = (static_cast<uint32_t>(entering) & 0xFFFFu) |
                                        (static_cast<uint32_t>(-int32_t{a_[k]}) << 16);
            const __m128i inputs_pairs = _mm_unpacklo_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x_ + k + older_ + 1)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x_ + k + 1)));
            correlation_ = _mm_add_epi32(
                correlation_, _mm_madd_epi16(inputs_pairs, _mm_set1_epi32(static_cast<int32_t>(steps_pair))));
            int16_t* const cursor = s_.inputs + k;
            const int32_t output = *values_;
            // The newest taps: the update of the sample behind, then the dot
            // product; their steps window moves on by one entry, the sample
            // behind's step in at the top with its halvings.
            NVec sum = N::zero();
            for (int r = 0; r < kNewest; ++r) {
                coefficients_[r] = N::adapt(coefficients_[r], steps_[r], update_);
                sum = N::add_products(sum, N::load(cursor - kLanes + r * N::kLanes), coefficients_[r]);
            }
            const NVec dot = N::add32(older_dot, N::total_in_lanes(sum));
            for (int r = 0; r + 1 < kNewest; ++r) steps_[r] = N::shift_in(steps_[r], steps_[r + 1]);
            steps_[kNewest - 1] = N::halve(N::shift_in(steps_[kNewest - 1], Kernels::entry(step_)),
                                           halving_ != 0 ? halved_ : none_);
            // The passes read the steps history from memory, where each step
            // goes once it is final, nine places behind the cursor; the newer
            // ones live in the registers.
            cursor[s_.stride - 9] = N::template lane<N::kLanes - 9>(steps_[kNewest - 1]);
            const NVec values = N::sub32(N::lanes32(output), N::shift_right32(N::add32(dot, rounding_), shift_));
            update_ = N::direction_of_lanes(values);
            values_of_block_[k] = values;
            const int32_t value = N::first_lane32(values);
            *values_++ = value;
            step_ = record_step(s_, output);
            direction_ = direction_of(value);
            halving_ = 1;
            directions_[k] = direction_;
        }

        // After the block's samples.
        NOXA_APE_INLINE_STEP void end_block() {
            // The block's updates of the older taps go to the next pass; a
            // block that ran sample by sample made all but its last.
            rising_ = 0;
            for (int i = 0; i < kBlock; ++i) {
                const int32_t direction = linear_ || i == kBlock - 1 ? directions_[i] : 0;
                prev_.prev[i] = update_of(direction);
                rising_ = direction == 0 || rising_ < 0 ? -1 : rising_ | static_cast<int32_t>(direction > 0) << i;
            }
            s_.inputs += kBlock;
        }

        // Back to what a portable run leaves: every update but the last
        // sample's made, that one pending for all the taps.
        void finish() {
            int16_t* const steps = stage_rules::steps_cursor(s_);
            prev_.prev[kBlock - 1] = update_of(0);
            update_pass(steps - s_.order, s_.coefficients, older_, prev_.prev);
            // The newest steps as a portable run keeps them: the last
            // sample's window before its halvings, then its own step.
            for (int r = 0; r < kNewest; ++r) {
                N::store(s_.coefficients + older_ + r * N::kLanes, coefficients_[r]);
                N::store(steps - 1 - kLanes + r * N::kLanes, steps_[r]);
            }
            steps[-1] = static_cast<int16_t>(step_);
            s_.pending_direction = direction_;
            s_.pending_halving = halving_;
        }

    private:
        FilterStageState& s_;
        int32_t* values_;
        const int32_t older_;
        // The newest register of taps, carried from sample to sample: its
        // coefficients, the steps of the sample behind (before its
        // halvings), that sample's update (dot_adapt's direction, not yet
        // made), whether its halvings are still to be made, and its step.
        NVec coefficients_[kNewest];
        NVec steps_[kNewest];
        typename N::Direction update_;
        int32_t direction_;
        int32_t halving_;
        int32_t step_;
        typename N::LaneMask halved_;
        typename N::LaneMask none_;
        DirectionsAsData prev_;
        // Bit i set when prev_'s update i adds the steps; −1 when one of
        // them is none.
        int32_t rising_ = -1;
        int32_t directions_[kBlock] = {0, 0, 0, 0};
        // The correlations at the next sample, lags 1 to 3, and those at
        // each sample of the block.
        __m128i correlation_;
        alignas(16) uint32_t lagged_[kBlock][4];
        // The block's windows, pass sums and whether they hold.
        const int16_t* x_ = nullptr;
        const int16_t* a_ = nullptr;
        alignas(16) uint32_t p_[4];
        bool linear_ = true;
        // The values of the block's samples, in every lane.
        NVec values_of_block_[kBlock];
        NVec rounding_;
        __m128i shift_;
    };

    // The runners write the values in place, through the pointers they keep.
    // NOLINTNEXTLINE(readability-non-const-parameter)
    static void run_blocks(FilterStageState& s, int32_t* values, int32_t n) {
        Blocks blocks(s, values, n);
        for (int32_t b = 0; b < n; b += kBlock) {
            blocks.pass_block();
            for (int k = 0; k < kBlock; ++k) blocks.step(k);
            blocks.end_block();
        }
        blocks.finish();
    }

    static void run_block_pairs(FilterStageState& a, int32_t* a_values,  // NOLINT(readability-non-const-parameter)
                                FilterStageState& b, int32_t* b_values,  // NOLINT(readability-non-const-parameter)
                                int32_t n) {
        Blocks first(a, a_values, n);
        Blocks second(b, b_values, n);
        for (int32_t i = 0; i < n; i += kBlock) {
            first.pass_block();
            second.pass_block();
            for (int k = 0; k < kBlock; ++k) {
                first.step(k);
                second.step(k);
            }
            first.end_block();
            second.end_block();
        }
        first.finish();
        second.finish();
    }

    static void run(FilterStageState& state, int32_t* values, int32_t count) {
        FilterStageState s = state;
        stage_rules::for_each_piece_between_rolls(s, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
            // The samples after the last whole block go one by one; the
            // step rolls by itself when the last of them reaches the roll.
            const int32_t blocks = n / kBlock * kBlock;
            if (blocks > 0) run_blocks(s, values + done, blocks);
            for (int32_t i = blocks; i < n; ++i) values[done + i] = Kernels::compress_step(s, values[done + i]);
            stage_rules::roll_at_end_compressing(s);
        });
        state = s;
        V::finish();
    }

    static void run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
        if (first.order != second.order) {
            run(first, first_values, count);
            run(second, second_values, count);
            return;
        }
        FilterStageState a = first;
        FilterStageState b = second;
        stage_rules::for_each_piece_between_rolls(a, b, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
            const int32_t blocks = n / kBlock * kBlock;
            if (blocks > 0) run_block_pairs(a, first_values + done, b, second_values + done, blocks);
            for (int32_t i = blocks; i < n; ++i) {
                first_values[done + i] = Kernels::compress_step(a, first_values[done + i]);
                second_values[done + i] = Kernels::compress_step(b, second_values[done + i]);
            }
            stage_rules::roll_at_end_compressing(a);
            stage_rules::roll_at_end_compressing(b);
        });
        first = a;
        second = b;
        V::finish();
    }
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
