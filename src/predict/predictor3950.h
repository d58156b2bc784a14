#pragma once
#include <cstdint>

#include "filter_stages.h"
#include "history_window.h"
#include "predictor.h"
#include "wrapping_arithmetic.h"

namespace noxa_ape {

// Predictor of files of version 3950 and later: the level's adaptive filter
// chain, then two small sign-adaptive predictors, four taps over the
// channel's own past (A side) and five over a companion value (B side), and
// a first-order integration. Final, and decompress is defined here, so a
// frame decoder holding the concrete type gets a direct, inlinable call.
class Predictor3950 final : public Predictor {
public:
    // Throws the integer 1 for a level outside 1000 … 5000.
    Predictor3950(int32_t level, int32_t version);
    Predictor3950(int32_t level, int32_t version, KernelTier tier);

    int32_t decompress(int32_t a, int32_t b) override { return decompress_sample(a, b); }
    int32_t flush() override;

    // The same as decompress, not virtual.
    inline int32_t decompress_sample(int32_t a, int32_t b);

    const FilterChain& stages() const { return stages_; }
    const int32_t* coefficients_a() const { return coefficients_a_; }
    const int32_t* coefficients_b() const { return coefficients_b_; }

private:
    static constexpr int32_t kWindow = 512;
    static constexpr int32_t kHistory = 8;

    inline void roll();

    FilterChain stages_;
    int32_t coefficients_a_[8];
    int32_t coefficients_b_[8];
    HistoryWindow<int32_t> history_a_;
    HistoryWindow<int32_t> history_b_;
    HistoryWindow<int32_t> signs_a_;
    HistoryWindow<int32_t> signs_b_;
    int32_t last_a_ = 0;
    int32_t last_b_ = 0;
    int32_t last_output_ = 0;
    int32_t count_ = 0;
};

inline void Predictor3950::roll() {
    history_a_.roll();
    history_b_.roll();
    signs_a_.roll();
    signs_b_.roll();
    count_ = 0;
}

inline int32_t Predictor3950::decompress_sample(int32_t a, int32_t b) {
    if (count_ == kWindow) roll();
    a = stages_.decompress(a);

    int32_t* ha = history_a_.cursor();
    int32_t* hb = history_b_.cursor();
    int32_t* sa = signs_a_.cursor();
    int32_t* sb = signs_b_.cursor();

    // The cursor entry holds the previous output, the entries before it the
    // successive differences of the outputs.
    ha[0] = last_a_;
    ha[-1] = wrap_sub(last_a_, ha[-1]);
    const int32_t t = wrap_sub(b, decay31(last_b_));
    last_b_ = b;
    hb[0] = t;
    hb[-1] = wrap_sub(t, hb[-1]);

    const int32_t* ca = coefficients_a_;
    const int32_t* cb = coefficients_b_;
    const int32_t prediction_a =
        wrap_add(wrap_add(wrap_mul(ha[0], ca[0]), wrap_mul(ha[-1], ca[1])),
                 wrap_add(wrap_mul(ha[-2], ca[2]), wrap_mul(ha[-3], ca[3])));
    const int32_t prediction_b = wrap_add(
        wrap_add(wrap_add(wrap_mul(hb[0], cb[0]), wrap_mul(hb[-1], cb[1])),
                 wrap_add(wrap_mul(hb[-2], cb[2]), wrap_mul(hb[-3], cb[3]))),
        wrap_mul(hb[-4], cb[4]));
    const int32_t out = wrap_add(a, wrap_add(prediction_a, prediction_b >> 1) >> 10);

    sa[0] = negated_sign(ha[0]);
    sa[-1] = negated_sign(ha[-1]);
    sb[0] = negated_sign(hb[0]);
    sb[-1] = negated_sign(hb[-1]);

    // The stored signs are negated, so a positive a moves every weight toward
    // the sign of its input. Scaling by the sign of a avoids a branch on the
    // audio.
    const int32_t direction = static_cast<int32_t>(a > 0) - static_cast<int32_t>(a < 0);
    for (int32_t i = 0; i < 4; ++i) coefficients_a_[i] = wrap_sub(coefficients_a_[i], sa[-i] * direction);
    for (int32_t i = 0; i < 5; ++i) coefficients_b_[i] = wrap_sub(coefficients_b_[i], sb[-i] * direction);

    last_a_ = out;
    last_output_ = wrap_add(out, decay31(last_output_));
    history_a_.advance();
    history_b_.advance();
    signs_a_.advance();
    signs_b_.advance();
    ++count_;
    return last_output_;
}

}  // namespace noxa_ape
