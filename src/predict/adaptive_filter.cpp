#include "adaptive_filter.h"

#include <cstring>
#include <new>

namespace noxa_ape {

namespace {

int32_t checked_order(int32_t order) {
    if (order <= 0 || order % 16 != 0 || order > AdaptiveFilter::kMaxOrder) throw 1;
    return order;
}

// A shift of 0 would make the rounding term 1 << −1, and 32 or more is not a
// valid 32-bit shift; no stage uses either.
int32_t checked_shift(int32_t shift) {
    if (shift < 1 || shift > 31) throw 1;
    return shift;
}

}  // namespace

AdaptiveFilter::AdaptiveFilter(int32_t order, int32_t shift, int32_t version)
    : AdaptiveFilter(order, shift, version, best_kernel_tier()) {}

AdaptiveFilter::AdaptiveFilter(int32_t order, int32_t shift, int32_t version, KernelTier tier)
    : kernels_(&kernels_for(tier)),
      order_(checked_order(order)),
      shift_(checked_shift(shift)),
      version_(version),
      rounding_(int32_t{1} << (shift - 1)),
      magnitude_rule_(version >= 3980) {
    inputs_.create(kWindow, order_);
    adapt_.create(kWindow, order_);
    // A filter without coefficients must never run, so a failed allocation
    // fails the construction instead of leaving a null array behind.
    coefficients_ = allocate_coefficients(static_cast<size_t>(order_));
    if (!coefficients_) throw std::bad_alloc();
}

void AdaptiveFilter::flush() {
    std::memset(coefficients_.get(), 0, static_cast<size_t>(order_) * sizeof(int16_t));
    inputs_.flush();
    adapt_.flush();
    running_average_ = 0;
}

}  // namespace noxa_ape
