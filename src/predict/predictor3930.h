#pragma once
#include <cstdint>

#include "filter_stages.h"
#include "history_window.h"
#include "predictor.h"
#include "wrapping_arithmetic.h"

namespace noxa_ape {

// Predictor of files of version 3930 to 3949: the level's adaptive filter
// chain (levels 1000 … 4000), one four-tap sign-adaptive predictor over the
// channel's own past values and a first-order integration. The companion
// value is not used.
class Predictor3930 final : public Predictor {
public:
    // Throws the integer 1 for a level outside 1000 … 4000.
    Predictor3930(int32_t level, int32_t version);
    Predictor3930(int32_t level, int32_t version, KernelTier tier);

    int32_t decompress(int32_t a, int32_t b) override { return decompress_sample(a, b); }
    int32_t flush() override;

    inline int32_t decompress_sample(int32_t a, int32_t b);

    // decompress_sample in two parts, for callers that batch the first: the
    // filter chain over a run of values in place (it depends on nothing but
    // its inputs), then the rest of the predictor for each filtered value in
    // order. filter_run(&a, 1) then decompress_filtered(a, b) is
    // decompress_sample(a, b).
    void filter_run(int32_t* values, int32_t count) { stages_.decompress_run(values, count); }
    inline int32_t decompress_filtered(int32_t a, int32_t b);
    // filter_run over values and other.filter_run over other_values, the two
    // chains interleaved.
    void filter_run_pair(Predictor3930& other, int32_t* values, int32_t* other_values, int32_t count) {
        stages_.decompress_run_pair(other.stages_, values, other_values, count);
    }

    const FilterChain& stages() const { return stages_; }
    const int32_t* coefficients() const { return coefficients_; }

private:
    static constexpr int32_t kWindow = 512;
    static constexpr int32_t kHistory = 8;

    // Zero counts as positive here, unlike the signs of Predictor3950.
    static int32_t sign_of(int32_t value) { return value < 0 ? -1 : 1; }

    FilterChain stages_;
    HistoryWindow<int32_t> history_;
    int32_t coefficients_[8];
    int32_t count_ = 0;
    int32_t last_output_ = 0;
};

inline int32_t Predictor3930::decompress_sample(int32_t a, int32_t b) {
    return decompress_filtered(stages_.decompress(a), b);
}

inline int32_t Predictor3930::decompress_filtered(int32_t a, int32_t /*b*/) {
    if (count_ == kWindow) {
        history_.roll();
        count_ = 0;
    }

    // Local copies and a non-aliasing cursor let the compiler keep the values
    // in registers across the stores below.
    int32_t* __restrict p = history_.cursor();
    int32_t* __restrict c = coefficients_;
    const int32_t x1 = p[-1];
    const int32_t x2 = p[-2];
    const int32_t x3 = p[-3];
    const int32_t x4 = p[-4];
    const int32_t d0 = x1;
    const int32_t d1 = wrap_sub(x1, x2);
    const int32_t d2 = wrap_sub(x2, x3);
    const int32_t d3 = wrap_sub(x3, x4);
    const int32_t prediction = wrap_add(wrap_add(wrap_mul(c[0], d0), wrap_mul(c[1], d1)),
                                        wrap_add(wrap_mul(c[2], d2), wrap_mul(c[3], d3)));
    const int32_t value = wrap_add(a, prediction >> 9);
    p[0] = value;

    // Scaled by the sign of a rather than branching on the audio.
    const int32_t direction = static_cast<int32_t>(a > 0) - static_cast<int32_t>(a < 0);
    c[0] = wrap_add(c[0], sign_of(d0) * direction);
    c[1] = wrap_add(c[1], sign_of(d1) * direction);
    c[2] = wrap_add(c[2], sign_of(d2) * direction);
    c[3] = wrap_add(c[3], sign_of(d3) * direction);

    const int32_t result = wrap_add(value, decay31(last_output_));
    ++count_;
    history_.advance();
    last_output_ = result;
    return result;
}

}  // namespace noxa_ape
