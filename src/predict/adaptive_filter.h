#pragma once
#include <cstdint>

#include "filter_stage_rules.h"
#include "predict/kernels/filter_kernels.h"

namespace noxa_ape {

// The sign-adaptive FIR stage in front of the predictors of version 3930 and
// later: adds to each incoming value a prediction from the last `order`
// outputs (saturated to 16 bits) and 16-bit coefficients, then adapts the
// coefficients by the sign of the incoming value. Bit-exact integer
// arithmetic throughout. The arithmetic of a sample is the stage kernel of
// the kernel table (filter_kernels.cpp and the tier files).
class AdaptiveFilter final {
public:
    // Throws the integer 1 when order is not a positive multiple of 16 (or
    // above kMaxOrder), or when shift is outside 1 … 31; throws std::bad_alloc
    // when memory is exhausted. Uses the best kernel tier of this processor.
    AdaptiveFilter(int32_t order, int32_t shift, int32_t version);
    // Same with the kernels of a chosen tier (falls back to a lower tier the
    // processor lacks it), for tests and benchmarks.
    AdaptiveFilter(int32_t order, int32_t shift, int32_t version, KernelTier tier);
    // Same with a table of kernels of one's own (one of kernel_tables_for, to
    // test the tables of other processors); it must outlive the filter.
    AdaptiveFilter(int32_t order, int32_t shift, int32_t version, const FilterKernels& kernels);

    AdaptiveFilter(const AdaptiveFilter&) = delete;
    AdaptiveFilter& operator=(const AdaptiveFilter&) = delete;

    // No real stage comes near this; it bounds what a bad order could allocate.
    static constexpr int32_t kMaxOrder = 32768;
    // Histories advance at most this many samples between rolls; each holds
    // order + kWindow entries or, rounded down to whole lines, a few fewer.
    static constexpr int32_t kWindow = 512;

    // Clears coefficients, both histories and the running average. Must run
    // before the first decompress.
    void flush();

    int32_t decompress(int32_t value) {
        // The portable step runs inline: through the table it would add a
        // call to the one it makes to the tier's dot_adapt.
        return fused_step_ != nullptr ? fused_step_(state_, value) : stage_rules::portable_step(state_, value);
    }

    // values[i] = decompress(values[i]) for i = 0 … count − 1, with one call
    // for the run instead of one per sample.
    void decompress_run(int32_t* values, int32_t count) {
        if (fused_run_ != nullptr) {
            fused_run_(state_, values, count);
        } else {
            stage_rules::run_steps<&stage_rules::portable_step>(state_, values, count);
        }
    }

    // decompress_run over values and other.decompress_run over other_values
    // (count each), interleaved sample by sample when both run the same
    // kernel, as the two channels' stages of a level do.
    void decompress_run_pair(AdaptiveFilter& other, int32_t* values, int32_t* other_values, int32_t count) {
        if (fused_run_pair_ != other.fused_run_pair_ || state_.dot_adapt != other.state_.dot_adapt) {
            decompress_run(values, count);
            other.decompress_run(other_values, count);
        } else if (fused_run_pair_ != nullptr) {
            fused_run_pair_(state_, values, other.state_, other_values, count);
        } else {
            stage_rules::run_step_pairs<&stage_rules::portable_step>(state_, values, other.state_, other_values, count);
        }
    }

    // The compressing direction: values[i] becomes the value that
    // decompress turns back into the output values[i] held, for i = 0 …
    // count − 1, as the stage's state runs on. Compressing and
    // decompressing may not be mixed between two flushes.
    void compress_run(int32_t* values, int32_t count) { kernels_->compress_run(state_, values, count); }
    // compress_run over values and other.compress_run over other_values,
    // interleaved when both run the same kernels.
    void compress_run_pair(AdaptiveFilter& other, int32_t* values, int32_t* other_values, int32_t count) {
        if (kernels_->compress_run_pair != other.kernels_->compress_run_pair) {
            compress_run(values, count);
            other.compress_run(other_values, count);
        } else {
            kernels_->compress_run_pair(state_, values, other.state_, other_values, count);
        }
    }
    // Applies the update and the halvings that compressing leaves pending
    // after its last sample, so that the state is the one decompressing
    // would hold; compressing may go on afterwards.
    void settle();

    int32_t order() const { return state_.order; }
    int32_t shift() const { return state_.shift; }
    int32_t version() const { return version_; }
    KernelTier kernel_tier() const { return kernels_->tier; }
    int32_t running_average() const { return state_.running_average; }
    const int16_t* coefficients() const { return coefficients_.get(); }
    // The last `order` saturated outputs and adaptation steps, oldest first.
    const int16_t* recent_inputs() const { return state_.inputs - state_.order; }
    const int16_t* recent_steps() const { return state_.inputs + state_.stride - state_.order; }
    // Samples between rolls of the histories.
    int32_t window() const { return state_.stride - state_.order; }

private:
    const FilterKernels* kernels_;
    // The tier's own stage kernel; null when it is the portable one.
    StageStepFn fused_step_;
    StageRunFn fused_run_;
    StagePairRunFn fused_run_pair_;
    int32_t version_;
    // The inputs history, then the steps history.
    AlignedArray<int16_t> storage_;
    AlignedArray<int16_t> coefficients_;
    FilterStageState state_;
};

}  // namespace noxa_ape
