#pragma once
#include <cstdint>

// The whole per-sample state of one adaptive filter stage, laid out for the
// stage kernels of every tier. Plain data only: the tier translation units,
// compiled for wider instruction sets, include this and must not pick up
// external inline code the linker could merge into the portable tiers.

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
    int32_t stride;
    int32_t order;
    int32_t shift;
    int32_t rounding;
    int32_t magnitude_rule;
    int32_t running_average;
};

// Runs one sample through the stage: returns the output and advances the
// state, rolling the histories when they are full.
using StageStepFn = int32_t (*)(FilterStageState& state, int32_t value);

// Carries the last `order` entries of both histories to their fronts.
void roll_stage_histories(FilterStageState& state);

}  // namespace noxa_ape
