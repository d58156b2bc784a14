#pragma once
#include <cstdint>

namespace noxa_ape {

// Two's-complement 32-bit arithmetic with wrap-around, as the filters and
// predictors are defined. Going through uint32_t keeps it free of signed
// overflow; the conversion back is modular (guaranteed from C++20, and how
// every supported compiler has always done it).
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// (value × 31) >> 5: the first-order integration shared by the predictors.
inline int32_t decay31(int32_t value) { return wrap_mul(value, 31) >> 5; }

// 0 for zero, +1 for a negative value, −1 for a positive value.
inline int32_t negated_sign(int32_t value) { return static_cast<int32_t>(value < 0) - static_cast<int32_t>(value > 0); }

}  // namespace noxa_ape
