#pragma once
#include <cstdint>
#include <memory>

namespace noxa_ape {

// Whole-frame filter of files before version 3930: turns one channel's
// residual array of a frame into sample values. Keeps no state between calls.
class LegacyFilter {
public:
    virtual ~LegacyFilter() = default;
    virtual void apply(int32_t* input, int32_t* output, int32_t count);
};

// The filter class for a compression level (1000 to 4000) and file version;
// null for any other level.
std::unique_ptr<LegacyFilter> select_legacy_filter(int32_t level, int32_t version);

}  // namespace noxa_ape
