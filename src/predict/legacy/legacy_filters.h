#pragma once
#include <cstdint>

#include "legacy_filter.h"

namespace noxa_ape {

// One class per compression level and version band of files before 3930;
// select_legacy_filter picks among them. Where a filter writes into its input
// array, that array is working storage for an intermediate stage and holds
// nothing useful afterwards. Arrays shorter than a class's threshold are copied
// unchanged.

// Level 1000, versions 3319 and below.
class Level1000Filter final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 1000, versions 3320 and above: works in place on input; output unused.
class Level1000Filter3320 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 2000, versions 3319 and below.
class Level2000Filter final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 2000, versions 3320 to 3799.
class Level2000Filter3320 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 2000, versions 3800 and above; leaves the input unchanged.
class Level2000Filter3800 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 3000, versions 3319 and below.
class Level3000Filter final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 3000, versions 3320 to 3599.
class Level3000Filter3320 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 3000, versions 3600 to 3699.
class Level3000Filter3600 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 3000, versions 3700 to 3799.
class Level3000Filter3700 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 3000, versions 3800 and above.
class Level3000Filter3800 final : public LegacyFilter {
public:
    void apply(int32_t* input, int32_t* output, int32_t count) override;
};

// Level 4000. The frame carries lag parameters for the bands before 3800, so
// these classes are driven through apply_level4000 and their apply does
// nothing. n is the number of lag pairs minus one; a and b hold n + 1 lags
// each, in the order read from the frame. n outside 0 .. max_lag_index runs no
// lag stage, and a negative lag or one above its stage's start index (never
// produced by the frame's bit fields) turns that stage into a copy, so no
// stage can read before the start of an array.
constexpr int32_t max_lag_index = 15;

// Level 4000, versions 3319 and below: fixed lag ladder, then Level3000Filter.
class Level4000Filter final : public LegacyFilter {
public:
    void apply(int32_t*, int32_t*, int32_t) override {}
    void apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                         const int32_t* b) const;
};

// Level 4000, versions 3320 to 3599: adaptive lag ladder, then Level3000Filter.
class Level4000Filter3320 final : public LegacyFilter {
public:
    void apply(int32_t*, int32_t*, int32_t) override {}
    void apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                         const int32_t* b) const;
};

// Level 4000, versions 3600 to 3699: two-lag ladder, then Level3000Filter3600.
class Level4000Filter3600 final : public LegacyFilter {
public:
    void apply(int32_t*, int32_t*, int32_t) override {}
    void apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                         const int32_t* b) const;
};

// Level 4000, versions 3700 to 3799: two-lag ladder, then Level3000Filter3700.
class Level4000Filter3700 final : public LegacyFilter {
public:
    void apply(int32_t*, int32_t*, int32_t) override {}
    void apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                         const int32_t* b) const;
};

// Level 4000, versions 3800 and above: a long sign-adaptive FIR over 16-bit
// history (128 taps, or 256 from version 3830 with a short pre-stage), then
// the cascade. Needs no heap memory: the history lives in a fixed window.
class Level4000Filter3800 final : public LegacyFilter {
public:
    void apply(int32_t*, int32_t*, int32_t) override {}
    void apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t version) const;
};

// Runs whichever level-4000 filter `filter` is, with the frame's lag
// parameters (ignored from 3800 on) and the file version; returns false and
// touches nothing when `filter` is not a level-4000 object.
bool apply_level4000(const LegacyFilter& filter, int32_t* input, int32_t* output, int32_t count, int32_t n,
                     const int32_t* a, const int32_t* b, int32_t version);

}  // namespace noxa_ape
