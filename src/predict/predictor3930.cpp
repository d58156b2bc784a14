/*
 * Builds the predictor and puts it in its fixed starting state; the constructor goes through
 * flush, so a new object and a flushed one begin with the same weights.
 */
#include "predictor3930.h"

#include <cstring>

namespace noxa_ape {

namespace {

// Level 5000 came with version 3950; this generation has no such row.
int32_t checked_level(int32_t level) {
    // Called from the initializer list, so a bad level throws before the filter chain is built.
    if (level < 1000 || level > 4000) throw 1;
    return level;
}

}  // namespace

Predictor3930::Predictor3930(int32_t level, int32_t version) : Predictor3930(level, version, best_kernel_tier()) {}

Predictor3930::Predictor3930(int32_t level, int32_t version, KernelTier tier)
    : stages_(checked_level(level), version, tier) {
    history_.create(kWindow, kHistory);
    flush();
}

int32_t Predictor3930::flush() {
    stages_.flush();
    history_.flush();
    std::memset(coefficients_, 0, sizeof(coefficients_));
    coefficients_[0] = 360;
    coefficients_[1] = 317;
    coefficients_[2] = -109;
    coefficients_[3] = 98;
    last_output_ = 0;
    count_ = 0;
    return 0;
}

}  // namespace noxa_ape
