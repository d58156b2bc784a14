#pragma once
#include <cstdint>

#include "filter_kernels.h"
#include "history_window.h"
#include "wrapping_arithmetic.h"

namespace noxa_ape {

// The sign-adaptive FIR stage in front of the predictors of version 3930 and
// later: adds to each incoming value a prediction from the last `order`
// outputs (saturated to 16 bits) and 16-bit coefficients, then adapts the
// coefficients by the sign of the incoming value. Bit-exact integer
// arithmetic throughout.
class AdaptiveFilter final {
public:
    // Throws the integer 1 when order is not a positive multiple of 16 (or
    // above kMaxOrder), or when shift is outside 1 … 31; throws std::bad_alloc
    // when memory is exhausted. Uses the best kernel tier of this processor.
    AdaptiveFilter(int32_t order, int32_t shift, int32_t version);
    // Same with the kernels of a chosen tier (falls back to a lower tier the
    // processor lacks it), for tests and benchmarks.
    AdaptiveFilter(int32_t order, int32_t shift, int32_t version, KernelTier tier);

    AdaptiveFilter(const AdaptiveFilter&) = delete;
    AdaptiveFilter& operator=(const AdaptiveFilter&) = delete;

    // No real stage comes near this; it bounds what a bad order could allocate.
    static constexpr int32_t kMaxOrder = 32768;
    // Histories advance this many samples between rolls.
    static constexpr int32_t kWindow = 512;

    // Clears coefficients, both histories and the running average. Must run
    // before the first decompress.
    void flush();

    inline int32_t decompress(int32_t value);

    int32_t order() const { return order_; }
    int32_t shift() const { return shift_; }
    int32_t version() const { return version_; }
    KernelTier kernel_tier() const { return kernels_->tier; }
    int32_t running_average() const { return running_average_; }
    const int16_t* coefficients() const { return coefficients_.get(); }
    // The last `order` saturated outputs and adaptation steps, oldest first.
    const int16_t* recent_inputs() const { return inputs_.cursor() - order_; }
    const int16_t* recent_steps() const { return adapt_.cursor() - order_; }

private:
    inline void record_step_rule(int32_t output);
    inline void record_magnitude_rule(int32_t output);

    const FilterKernels* kernels_;
    int32_t order_;
    int32_t shift_;
    int32_t version_;
    int32_t rounding_;
    bool magnitude_rule_;
    int32_t running_average_ = 0;
    HistoryWindow<int16_t> inputs_;
    HistoryWindow<int16_t> adapt_;
    AlignedArray<int16_t> coefficients_;
};

inline int16_t saturate_to_int16(int32_t value) {
    const int32_t upper = value > 32767 ? 32767 : value;
    return static_cast<int16_t>(upper < -32768 ? -32768 : upper);
}

inline int16_t halve_step(int16_t step) { return static_cast<int16_t>(step >> 1); }

inline void AdaptiveFilter::record_step_rule(int32_t output) {
    int16_t* steps = adapt_.cursor();
    steps[0] = static_cast<int16_t>(4 * negated_sign(output));
    steps[-4] = halve_step(steps[-4]);
}

inline void AdaptiveFilter::record_magnitude_rule(int32_t output) {
    // |−2^31| wraps to itself and stays negative, so it lands in the last case.
    const int32_t magnitude = output < 0 ? wrap_sub(0, output) : output;
    const int32_t average = running_average_;
    // Selects in reverse priority rather than an if-chain: the compiler turns
    // them into conditional moves, and the comparisons follow the audio, so
    // branches would mispredict.
    int32_t step = magnitude > 0 ? 8 : 0;
    step = magnitude > wrap_mul(average, 4) / 3 ? 16 : step;
    step = magnitude > wrap_mul(average, 3) ? 32 : step;
    int16_t* steps = adapt_.cursor();
    steps[0] = static_cast<int16_t>(output < 0 ? step : -step);
    // Truncating division, not a shift: small negative differences leave the
    // average where it is.
    running_average_ = wrap_add(average, wrap_sub(magnitude, average) / 16);
    steps[-1] = halve_step(steps[-1]);
    steps[-2] = halve_step(steps[-2]);
}

inline int32_t AdaptiveFilter::decompress(int32_t value) {
    // A negative input pulls the coefficients along the recorded steps, a
    // positive one pushes them back.
    const int32_t direction = negated_sign(value);
    const int32_t dot = kernels_->dot_adapt(inputs_.cursor() - order_, adapt_.cursor() - order_,
                                            coefficients_.get(), order_, direction);
    const int32_t output = wrap_add(value, wrap_add(dot, rounding_) >> shift_);

    inputs_[0] = saturate_to_int16(output);
    if (magnitude_rule_) {
        record_magnitude_rule(output);
    } else {
        record_step_rule(output);
    }
    int16_t* steps = adapt_.cursor();
    steps[-8] = halve_step(steps[-8]);

    inputs_.advance_and_roll();
    adapt_.advance_and_roll();
    return output;
}

}  // namespace noxa_ape
