#pragma once
#include <cstdint>

namespace noxa_ape {

// The word whose low three bytes are written for a 24-bit sample. A negative
// value keeps bit 23 set even when it lies outside the 24-bit range, so a
// damaged frame's out-of-range values still come out negative.
inline uint32_t pcm24_word(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    if (value < 0) v = (v + 8388608u) | 8388608u;
    return v;
}

}  // namespace noxa_ape
