#include "predictor3950.h"

#include <cstring>

namespace noxa_ape {

Predictor3950::Predictor3950(int32_t level, int32_t version) : Predictor3950(level, version, best_kernel_tier()) {}

Predictor3950::Predictor3950(int32_t level, int32_t version, KernelTier tier) : stages_(level, version, tier) {
    history_.create(kWindow, kHistory);
    flush();
}

int32_t Predictor3950::flush() {
    stages_.flush();
    std::memset(coefficients_a_, 0, sizeof(coefficients_a_));
    std::memset(coefficients_b_, 0, sizeof(coefficients_b_));
    history_.flush();
    coefficients_a_[0] = 360;
    coefficients_a_[1] = 317;
    coefficients_a_[2] = -109;
    coefficients_a_[3] = 98;
    last_output_ = 0;
    last_b_ = 0;
    last_a_ = 0;
    count_ = 0;
    return 0;
}

}  // namespace noxa_ape
