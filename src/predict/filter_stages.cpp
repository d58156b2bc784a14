/*
 * Looks up a compression level's filter orders and shifts and builds one adaptive filter per
 * entry, all with the same version and tier.
 */
#include "filter_stages.h"

namespace noxa_ape {

namespace {

// The count must match the pairs listed: unlisted entries are zero, so a larger count would
// request a stage of order 0.
constexpr FilterStageRow kFilterStageRows[] = {
    {1000, 0, {}},
    {2000, 1, {{16, 11}}},
    {3000, 1, {{64, 11}}},
    {4000, 2, {{256, 13}, {32, 10}}},
    {5000, 3, {{1280, 15}, {256, 13}, {16, 11}}},
};

}  // namespace

const FilterStageRow* find_filter_stages(int32_t level) {
    for (const FilterStageRow& row : kFilterStageRows) {
        if (row.level == level) return &row;
    }
    return nullptr;
}

int32_t filter_stage_version(int32_t level, int32_t file_version) { return level == 5000 ? 3990 : file_version; }

FilterChain::FilterChain(int32_t level, int32_t file_version, KernelTier tier) {
    const FilterStageRow* row = find_filter_stages(level);
    if (row == nullptr) throw 1;
    const int32_t version = filter_stage_version(level, file_version);
    // Level 1000 skips this loop, so count_ stays 0 and decompress returns its input unchanged.
    for (int32_t i = 0; i < row->count; ++i) {
        stages_[i].reset(new AdaptiveFilter(row->stages[i].order, row->stages[i].shift, version, tier));
        count_ = i + 1;
    }
}

}  // namespace noxa_ape
