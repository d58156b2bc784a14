#pragma once
// Inputs shared by the filter benchmarks.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace noxa_bench {

// Residual-like values: mostly small, rarely zero, so the coefficient update
// runs on nearly every sample as it does on real audio.
inline std::vector<int32_t> residuals(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<int32_t> values(count);
    for (int32_t& v : values) v = static_cast<int32_t>(noise(rng));
    return values;
}

// The shift each order has in the stage table.
inline int32_t shift_for(int32_t order) {
    switch (order) {
        case 32: return 10;
        case 256: return 13;
        case 1280: return 15;
        default: return 11;
    }
}

}  // namespace noxa_bench
