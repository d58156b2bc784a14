#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "predict/wrapping_arithmetic.h"

// Integer helpers of the whole-frame filters. Every sum and product wraps in
// 32 bits; the right shifts of the results are arithmetic.
namespace noxa_ape::legacy {

// Short names for the formula-heavy filters below.
inline int32_t add(int32_t a, int32_t b) { return wrap_add(a, b); }
inline int32_t sub(int32_t a, int32_t b) { return wrap_sub(a, b); }
inline int32_t mul(int32_t a, int32_t b) { return wrap_mul(a, b); }

// 2a - b, the linear extrapolation from the two latest values.
inline int32_t extrapolate(int32_t a, int32_t b) { return sub(mul(2, a), b); }

// True when a and b have the same sign bit and differ; equal values do not count.
inline bool same(int32_t a, int32_t b) { return (a ^ b) > 0; }

// Sign-agreement adaptation of a weight: it grows by step when the value and
// the prediction input point the same way (a prediction input of 0 counts as
// negative), shrinks otherwise, and stays when the value is 0.
inline int32_t agree(int32_t weight, int32_t value, int32_t input, int32_t step) {
    // Written without branches: the signs of residuals are unpredictable.
    const int32_t direction = static_cast<int32_t>(value > 0) - static_cast<int32_t>(value < 0);
    return add(weight, direction * (input > 0 ? step : -step));
}

// Weight change by the "same" rule: +step when same(a, b), else -step.
inline int32_t follow(int32_t weight, int32_t a, int32_t b, int32_t step) {
    return add(weight, same(a, b) ? step : -step);
}

// Running sum of the first m values: dst[0] = src[0], dst[i] = dst[i-1] + src[i].
inline void integrate(const int32_t* src, int32_t* dst, int32_t m) {
    if (m <= 0) return;
    dst[0] = src[0];
    for (int32_t i = 1; i < m; ++i) dst[i] = add(dst[i - 1], src[i]);
}

// Copies count values; the short-frame path of every filter.
inline void copy_values(const int32_t* src, int32_t* dst, int32_t count) {
    if (count > 0 && src != dst) std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(int32_t));
}

}  // namespace noxa_ape::legacy
