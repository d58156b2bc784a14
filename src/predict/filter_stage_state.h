#pragma once
#include <cstdint>

// The whole per-sample state of one adaptive filter stage, laid out for the
// stage kernels of every tier. Plain data only: the tier translation units,
// compiled for wider instruction sets, include this and must not pick up
// external inline code the linker could merge into the portable tiers.

// For a tier's stage kernel, whose run loop must inline it: compilers judge
// it too large to inline on their own, and a call per sample is what the run
// exists to avoid.
// The same for the lambdas that run a piece of samples or a block's pass:
// a call there moves the carried state through memory.
#if defined(__GNUC__)
#define NOXA_APE_INLINE_STEP __attribute__((always_inline)) inline
#define NOXA_APE_INLINE_LAMBDA __attribute__((always_inline))
#else
#define NOXA_APE_INLINE_STEP inline
#define NOXA_APE_INLINE_LAMBDA
#endif

namespace noxa_ape {

struct FilterStageState {
    // The cursor: where the next saturated output goes; the next step goes
    // `stride` entries further on, in the steps history. The last `order`
    // entries before each are the taps, oldest first.
    int16_t* inputs;
    // The cursor at which both histories roll.
    const int16_t* end;
    // Start of the inputs history; the steps history follows after `stride`.
    int16_t* base;
    int16_t* coefficients;
    // The tier's dot product and update (DotAdaptFn of filter_kernels.h).
    int32_t (*dot_adapt)(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                         int32_t direction);
    // The same operations in the other order, for the compressing direction:
    // the update first, then the dot product with the updated coefficients
    // (AdaptDotFn of filter_kernels.h).
    int32_t (*adapt_dot)(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                         int32_t direction);
    int32_t stride;
    int32_t order;
    int32_t shift;
    int32_t rounding;
    int32_t magnitude_rule;
    int32_t running_average;
    // Compressing only: the previous sample's update, not yet applied (a
    // dot_adapt direction, 0 for none). A sample's direction is the sign of
    // its value, which compressing knows only after the dot product, so its
    // update is made in the same pass as the next sample's dot product; its
    // halvings of older steps wait as long, since the update must see the
    // steps as they were before them.
    int32_t pending_direction;
    // Compressing only: 1 when the halvings of the sample behind the cursor
    // are still to be made, 0 when they were (or there is no such sample).
    int32_t pending_halving;
};

// Runs one sample through the stage: returns the output and advances the
// state, rolling the histories when they are full.
using StageStepFn = int32_t (*)(FilterStageState& state, int32_t value);

// Runs count samples through the stage in place, exactly as count calls of
// the stage's StageStepFn would, without a call per sample.
using StageRunFn = void (*)(FilterStageState& state, int32_t* values, int32_t count);

// Two stages of the same kernel over runs of the same length, sample by
// sample in turn: the two stages' chains from one sample to the next are
// independent, so each fills the other's waits.
using StagePairRunFn = void (*)(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                int32_t* second_values, int32_t count);

// count outputs through the stage in the compressing direction, in place:
// each becomes the value that decompressing turns back into it.
using StageCompressRunFn = StageRunFn;

// Carries the last `order` entries of both histories to their fronts.
void roll_stage_histories(FilterStageState& state);

}  // namespace noxa_ape
