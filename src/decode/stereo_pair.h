#pragma once
#include <cstdint>

namespace noxa_ape {

// Stereo blocks are stored as a mid value x and a side difference y; the two
// output samples are recovered in wrapping 32-bit arithmetic, as the
// encoder's registers did.
struct StereoPair {
    int32_t first;
    int32_t second;
};

inline StereoPair split_stereo(int32_t x, int32_t y) {
    const auto first = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y / 2));
    const auto second = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(y));
    return {first, second};
}

}  // namespace noxa_ape
