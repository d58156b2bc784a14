#pragma once
#include <cstdint>
#include <memory>

#include "adaptive_filter.h"

namespace noxa_ape {

struct FilterStage {
    int32_t order;
    int32_t shift;
};

// The adaptive filter stages of one compression level, in creation order.
struct FilterStageRow {
    int32_t level;
    int32_t count;
    FilterStage stages[3];
};

// The row of a compression level (1000 … 5000); null for any other level.
const FilterStageRow* find_filter_stages(int32_t level);

// The version a level's stages are built with: level 5000 always adapts by
// the magnitude rule of 3990, the other levels follow the file.
int32_t filter_stage_version(int32_t level, int32_t file_version);

// The chain of adaptive filters of a level. Values pass the stages from the
// last created to the first, so an encoder applies them in creation order.
class FilterChain final {
public:
    static constexpr int32_t kMaxStages = 3;

    // Throws the integer 1 for an unsupported level; a stage's own
    // construction failure propagates, releasing the stages built before it.
    FilterChain(int32_t level, int32_t file_version, KernelTier tier);

    void flush() {
        for (int32_t i = 0; i < count_; ++i) stages_[i]->flush();
    }

    int32_t decompress(int32_t value) {
        for (int32_t i = count_ - 1; i >= 0; --i) value = stages_[i]->decompress(value);
        return value;
    }

    // decompress over a run of values in place: each stage takes the whole
    // run in turn, which gives the same values because a stage's outputs
    // depend only on its inputs and its own state.
    void decompress_run(int32_t* values, int32_t count) {
        for (int32_t i = count_ - 1; i >= 0; --i) stages_[i]->decompress_run(values, count);
    }

    // decompress_run over values and other.decompress_run over other_values,
    // each stage of both chains in one interleaved run when the chains have
    // the same stages (those of one level always do).
    void decompress_run_pair(FilterChain& other, int32_t* values, int32_t* other_values, int32_t count) {
        if (other.count_ != count_) {
            decompress_run(values, count);
            other.decompress_run(other_values, count);
            return;
        }
        for (int32_t i = count_ - 1; i >= 0; --i) {
            stages_[i]->decompress_run_pair(*other.stages_[i], values, other_values, count);
        }
    }

    // The compressing direction of decompress_run: values pass the stages in
    // creation order, each stage taking the whole run in turn.
    void compress_run(int32_t* values, int32_t count) {
        for (int32_t i = 0; i < count_; ++i) stages_[i]->compress_run(values, count);
    }

    // compress_run over values and other.compress_run over other_values,
    // each stage of both chains in one interleaved run.
    void compress_run_pair(FilterChain& other, int32_t* values, int32_t* other_values, int32_t count) {
        if (other.count_ != count_) {
            compress_run(values, count);
            other.compress_run(other_values, count);
            return;
        }
        for (int32_t i = 0; i < count_; ++i) {
            stages_[i]->compress_run_pair(*other.stages_[i], values, other_values, count);
        }
    }

    int32_t size() const { return count_; }
    // Stage i in creation order.
    const AdaptiveFilter& stage(int32_t i) const { return *stages_[i]; }

private:
    std::unique_ptr<AdaptiveFilter> stages_[kMaxStages];
    int32_t count_ = 0;
};

}  // namespace noxa_ape
