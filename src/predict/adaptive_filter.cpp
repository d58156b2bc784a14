#include "adaptive_filter.h"

#include <cstring>
#include <new>

#include "predict/kernels/filter_kernel_tiers.h"

namespace noxa_ape {

namespace {

constexpr size_t kLineBytes = 64;
constexpr int32_t kLineEntries = static_cast<int32_t>(kLineBytes / sizeof(int16_t));

// The tiers' stage kernels save the wait on the newest taps, which is most
// of what a sample of a short filter costs. A long filter's dot product
// covers that wait, and whole-file decodes at level 5000 (1280 and 256 taps)
// measured no faster with them, if anything slower, so a single sample of a
// long filter runs the tier's dot_adapt through the portable step. Runs of
// them take the tier's long-stage runs, which serve several samples per pass
// over the taps.
constexpr int32_t kLongestStageKernelOrder = 128;

bool is_long(int32_t order) { return order > kLongestStageKernelOrder; }

template <typename Fn>
Fn unless_portable(Fn kernel, Fn portable) {
    return kernel == portable ? nullptr : kernel;
}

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
    : AdaptiveFilter(order, shift, version, kernels_for(tier)) {}

AdaptiveFilter::AdaptiveFilter(int32_t order, int32_t shift, int32_t version, const FilterKernels& kernels)
    : kernels_(&kernels),
      fused_step_(is_long(order) ? nullptr : unless_portable(kernels_->stage_step, &stage_step_portable)),
      fused_run_(is_long(order) ? unless_portable(kernels_->long_stage_run, &stage_run_portable)
                                : (fused_step_ != nullptr ? kernels_->stage_run : nullptr)),
      fused_run_pair_(is_long(order) ? unless_portable(kernels_->long_stage_run_pair, &stage_run_pair_portable)
                                     : (fused_step_ != nullptr ? kernels_->stage_run_pair : nullptr)),
      version_(version) {
    state_ = FilterStageState{};
    state_.order = checked_order(order);
    state_.shift = checked_shift(shift);
    state_.rounding = int32_t{1} << (shift - 1);
    state_.magnitude_rule = version >= 3980 ? 1 : 0;
    state_.dot_adapt = kernels_->dot_adapt;
    state_.adapt_dot = kernels_->adapt_dot;
    // Both histories in one allocation, each a whole number of 64-byte lines
    // and starting on one, so that the wide loads of the taps straddle lines
    // no more often than the cursor's own offset makes them (never, at the
    // first sample after a roll).
    state_.stride = (order + kWindow) / kLineEntries * kLineEntries;  // order + 496 or order + 512
    const size_t entries = 2 * static_cast<size_t>(state_.stride);
    storage_.reset(static_cast<int16_t*>(aligned_allocate(entries * sizeof(int16_t), kLineBytes)));
    // A filter without coefficients must never run, so a failed allocation
    // fails the construction instead of leaving a null array behind.
    coefficients_ = allocate_coefficients(static_cast<size_t>(order));
    if (!storage_ || !coefficients_) throw std::bad_alloc();
    state_.base = storage_.get();
    state_.end = state_.base + state_.stride;
    state_.coefficients = coefficients_.get();
    flush();
}

void AdaptiveFilter::flush() {
    std::memset(coefficients_.get(), 0, static_cast<size_t>(state_.order) * sizeof(int16_t));
    // Only the taps and the entries at the cursors need zeroes; later entries
    // are always written before being read.
    const size_t history_bytes = (static_cast<size_t>(state_.order) + 1) * sizeof(int16_t);
    std::memset(state_.base, 0, history_bytes);
    std::memset(state_.base + state_.stride, 0, history_bytes);
    state_.inputs = state_.base + state_.order;
    state_.running_average = 0;
    state_.pending_direction = 0;
    state_.pending_halving = 0;
}

void AdaptiveFilter::settle() {
    stage_rules::settle_pending_update(state_);
    stage_rules::halve_behind(state_);
}

}  // namespace noxa_ape
