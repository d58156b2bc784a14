#include "legacy_arith.h"
#include "legacy_filters.h"

namespace noxa_ape {

using namespace legacy;

namespace {

// A lag stage copies instead of filtering when its lag is 0, when the frame
// is too short, or when the lag reaches past the start index (which the
// frame's bit fields never produce, but a lag that did would read before the
// start of the array).
bool lag_stage_copies(int32_t lag, int32_t start, int32_t count) { return lag <= 0 || lag > start || count <= start; }

enum class LagKind { fixed_adding, fixed_subtracting, adaptive_adding, adaptive_subtracting };

template <LagKind Kind>
void lag_stage(const int32_t* src, int32_t* dst, int32_t count, int32_t lag, int32_t start) {
    if (lag_stage_copies(lag, start, count)) {
        copy_values(src, dst, count);
        return;
    }
    copy_values(src, dst, start);
    int32_t g = 512;
    for (int32_t k = start; k < count; ++k) {
        const int32_t past = dst[k - lag];
        switch (Kind) {
            case LagKind::fixed_adding: dst[k] = add(src[k], past >> 3); break;
            case LagKind::fixed_subtracting: dst[k] = sub(src[k], past >> 3); break;
            case LagKind::adaptive_adding:
                dst[k] = add(src[k], mul(past, g) >> 12);
                g = follow(g, past, src[k], 8);
                break;
            case LagKind::adaptive_subtracting:
                dst[k] = sub(src[k], mul(past, g) >> 12);
                g = follow(g, past, src[k], -8);
                break;
        }
    }
}

// Two lags with one weight each, the first weight following the sign
// agreement and the second opposing it.
void two_lag_stage(const int32_t* src, int32_t* dst, int32_t count, int32_t lag1, int32_t lag2) {
    constexpr int32_t start = 64;
    if (lag_stage_copies(lag1, start, count) || lag_stage_copies(lag2, start, count)) {
        copy_values(src, dst, count);
        return;
    }
    copy_values(src, dst, start);
    int32_t g1 = 64;
    int32_t g2 = 64;
    for (int32_t k = start; k < count; ++k) {
        const int32_t past1 = dst[k - lag1];
        const int32_t past2 = dst[k - lag2];
        dst[k] = sub(add(src[k], mul(past1, g1) >> 9), mul(past2, g2) >> 9);
        g1 = follow(g1, src[k], past1, 1);
        g2 = follow(g2, src[k], past2, -1);
    }
}

bool has_lag_pairs(int32_t n, const int32_t* a, const int32_t* b) {
    return n >= 0 && n <= max_lag_index && a != nullptr && b != nullptr;
}

// Pairs from the last read to the first, each a subtracting stage into the
// output followed by an adding stage back into the input.
template <LagKind Subtracting, LagKind Adding>
void lag_ladder(int32_t* x, int32_t* y, int32_t count, int32_t n, const int32_t* a, const int32_t* b, int32_t start) {
    if (!has_lag_pairs(n, a, b)) return;
    for (int32_t j = n; j >= 0; --j) {
        lag_stage<Subtracting>(x, y, count, b[j], start);
        lag_stage<Adding>(y, x, count, a[j], start);
    }
}

// Pairs two at a time, from the last read, alternating between the arrays so
// that the result always ends in the input array.
void two_lag_ladder(int32_t* x, int32_t* y, int32_t count, int32_t n, const int32_t* a, const int32_t* b) {
    if (!has_lag_pairs(n, a, b)) return;
    for (int32_t j = n; j >= 0; j -= 2) {
        two_lag_stage(x, y, count, a[j], b[j]);
        if (j == 0) {
            copy_values(y, x, count);
            return;
        }
        two_lag_stage(y, x, count, a[j - 1], b[j - 1]);
    }
}

}  // namespace

void Level4000Filter::apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                                      const int32_t* b) const {
    lag_ladder<LagKind::fixed_subtracting, LagKind::fixed_adding>(input, output, count, n, a, b, 64);
    Level3000Filter().apply(input, output, count);
}

void Level4000Filter3320::apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                                          const int32_t* b) const {
    lag_ladder<LagKind::adaptive_subtracting, LagKind::adaptive_adding>(input, output, count, n, a, b, 32);
    Level3000Filter().apply(input, output, count);
}

void Level4000Filter3600::apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                                          const int32_t* b) const {
    two_lag_ladder(input, output, count, n, a, b);
    Level3000Filter3600().apply(input, output, count);
}

void Level4000Filter3700::apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t n, const int32_t* a,
                                          const int32_t* b) const {
    two_lag_ladder(input, output, count, n, a, b);
    Level3000Filter3700().apply(input, output, count);
}

}  // namespace noxa_ape
