/*
 * Decodes level 3000 residuals, with one filter for each version band. The two oldest run extra
 * prediction passes and then hand the input array, holding their result, to the level 2000 filter
 * of the same band. The 3600 filter has its own tap, three-weight and integrating stages, while
 * the 3700 and 3800 ones feed a 16-tap stage into the cascade sample by sample. Weights start from
 * fixed values in each call and adapt by sign, so a change in rounding, zero handling or update
 * order alters all later output.
 */
#include "legacy_arith.h"
#include "legacy_cascade.h"
#include "legacy_filters.h"

namespace noxa_ape {

using namespace legacy;

namespace {

// Lag stage of the 3320 band: dst[k] = src[k] + (dst[k - lag] * g) >> 12.
void lag_stage(const int32_t* src, int32_t* dst, int32_t count, int32_t lag, int32_t step) {
    // Seeds the history so that dst[k - lag] is valid from the first step; count must be at least
    // lag, which the caller's threshold of 8 values ensures for lags up to 7.
    copy_values(src, dst, lag);
    int32_t g = 0;
    for (int32_t k = lag; k < count; ++k) {
        const int32_t past = dst[k - lag];
        dst[k] = add(src[k], mul(past, g) >> 12);
        g = follow(g, src[k], past, step);
    }
}

// Sign of a history value as the 3600 and 3700 bands adapt by it: odd taps
// count 0 as negative, even taps as positive.
inline int32_t tap_sign(bool odd_tap, int32_t h) {
    if (odd_tap) return h > 0 ? 1 : -1;
    return h < 0 ? -1 : 1;
}

}  // namespace

void Level3000Filter::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 31) {
        copy_values(x, y, count);
        return;
    }

    copy_values(x, y, 8);
    int32_t g = 0;
    for (int32_t k = 8; k < count; ++k) {
        // The coefficients 5, -10, 12, -7 and 1 add up to 1, so a constant history of 100 predicts
        // 100.
        const int32_t p = add(sub(add(sub(mul(5, y[k - 1]), mul(10, y[k - 2])), mul(12, y[k - 3])), mul(7, y[k - 4])),
                              y[k - 5]);
        y[k] = add(x[k], mul(p, g) >> 12);
        g = agree(g, x[k], p, 1);
    }

    copy_values(y, x, 8);
    g = 0;
    for (int32_t k = 8; k < count; ++k) {
        // Continues a cubic through the last four values: 1, 8, 27, 64 gives 256 - 162 + 32 - 1 =
        // 125.
        const int32_t p = sub(add(sub(mul(4, x[k - 1]), mul(6, x[k - 2])), mul(4, x[k - 3])), x[k - 4]);
        x[k] = add(y[k], mul(p, g) >> 12);
        g = agree(g, y[k], p, 2);
    }

    Level2000Filter().apply(x, y, count);
}

void Level3000Filter3320::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 7) {
        copy_values(x, y, count);
        return;
    }
    // Each stage reads what the previous one wrote, so the arrays alternate; the even number of
    // stages leaves the result in x, where the last filter expects it.
    lag_stage(x, y, count, 2, 12);
    lag_stage(y, x, count, 3, 12);
    lag_stage(x, y, count, 4, 12);
    lag_stage(y, x, count, 5, 12);
    lag_stage(x, y, count, 6, 12);
    lag_stage(y, x, count, 7, 12);
    Level2000Filter3320().apply(x, y, count);
}

// A 13-tap sign-adaptive stage over its own outputs, a three-weight stage on
// the last values written back into the input array, and an integrating
// final stage with a leaky accumulator.
void Level3000Filter3600::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 15) {
        copy_values(x, y, count);
        return;
    }

    // Taps whose term is added; the others are subtracted (tap 1 is index 0).
    static constexpr bool added[13] = {false, true,  false, false, false, false, false,
                                       false, false, true,  true,  true,  true};
    copy_values(x, y, 13);
    int32_t h[13];
    int32_t w[13] = {};
    // Newest first: h[0] is the value just before position k.
    for (int i = 0; i < 13; ++i) h[i] = x[12 - i];
    int32_t d = add(x[12], mul(8, sub(x[10], x[11])));
    int32_t e = mul(2, sub(x[12], x[11]));
    int32_t a = x[12];
    int32_t wn = 64;
    int32_t wo = 28;
    int32_t wp = 16;
    for (int32_t k = 13; k < count; ++k) {
        // The offset of 1 also decides adaptation: a residual of 1 gives q = 0 and leaves the tap
        // weights alone.
        const int32_t q = sub(x[k], 1);
        int32_t r = q;
        for (int i = 0; i < 13; ++i) {
            // Each term is shifted before it is summed. Two terms of 200 therefore add 0, while
            // shifting their sum would give 400 >> 8 = 1.
            const int32_t term = mul(h[i], w[i]) >> 8;
            r = added[i] ? add(r, term) : sub(r, term);
        }
        if (q != 0) {
            const int32_t dir = q > 0 ? 1 : -1;
            for (int i = 0; i < 13; ++i) {
                // Index 0 is tap 1, so even indexes are the odd taps. Subtracted taps move their
                // weight the opposite way, so that every tap's contribution shifts in the
                // direction of q.
                const int32_t change = dir * tap_sign((i & 1) == 0, h[i]);
                w[i] = added[i] ? add(w[i], change) : sub(w[i], change);
            }
        }
        const int32_t s = add(add(add(r, mul(d, wn) >> 11), mul(e, wo) >> 9), mul(a, wp) >> 9);
        x[k] = s;
        y[k] = s;
        // These three weights follow the sign of r, the tap stage's output, and an input of 0
        // counts as negative.
        if (r != 0) {
            const int32_t dir = r > 0 ? 1 : -1;
            wn = add(wn, d > 0 ? dir : -dir);
            wo = add(wo, e > 0 ? dir : -dir);
            wp = add(wp, a > 0 ? dir : -dir);
        }
        d = add(s, mul(8, sub(x[k - 2], x[k - 1])));
        e = mul(2, sub(s, x[k - 1]));
        a = s;
        for (int i = 12; i > 0; --i) h[i] = h[i - 1];
        // The taps look back on r, not on the finished s that goes into x.
        h[0] = r;
    }

    // From index 13 on, y still holds the previous stage's output; only the seed part becomes
    // running sums.
    integrate(x, y, 13);
    int32_t z1 = x[12];
    int32_t p = extrapolate(x[12], x[11]);
    int32_t r = 0;
    int32_t g1 = 370;
    int32_t g2 = 0;
    int32_t acc = y[12];
    for (int32_t k = 13; k < count; ++k) {
        const int32_t wv = y[k];
        const int32_t xv = sub(add(wv, mul(p, g1) >> 9), mul(r, g2) >> 10);
        // Unlike same(), this test counts equal values as agreeing. The second weight steps the
        // other way because its term is subtracted.
        g1 = add(g1, (p ^ wv) >= 0 ? 1 : -1);
        g2 = add(g2, (wv ^ r) >= 0 ? -1 : 1);
        r = xv;
        acc = leaky_sum(xv, acc);
        y[k] = acc;
        p = extrapolate(xv, z1);
        z1 = xv;
    }
}

namespace {

// The 16-tap stage of the 3700 and 3800 bands: the weighted sum of the 16
// values before position k of the array as rewritten so far.
inline int32_t taps16(const int32_t* x, int32_t k, const int32_t* w) {
    // Unsigned arithmetic makes overflow wrap instead of being undefined. k must be at least 16.
    uint32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<uint32_t>(w[i]) * static_cast<uint32_t>(x[k - 1 - i]);
    return static_cast<int32_t>(sum);
}

}  // namespace

void Level3000Filter3700::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 19) {
        copy_values(x, y, count);
        return;
    }
    Cascade3700 cascade(x[15], x[14], x[13]);
    integrate(x, y, 16);
    int32_t w[16] = {};
    for (int32_t k = 16; k < count; ++k) {
        const int32_t q = sub(x[k], 1);
        // The sum is shifted once, rounding down: a sum of -100 gives -1, so v becomes q + 1.
        const int32_t v = sub(q, taps16(x, k, w) >> 8);
        x[k] = v;
        if (q != 0) {
            const int32_t dir = q > 0 ? 1 : -1;
            // The prediction is subtracted, so agreement lowers a weight. Reads start at x[k - 1],
            // so the value just stored in x[k] plays no part.
            for (int i = 0; i < 16; ++i) w[i] = sub(w[i], dir * tap_sign((i & 1) == 0, x[k - 1 - i]));
        }
        y[k] = leaky_sum(cascade.step(v, 10), y[k - 1]);
    }
}

void Level3000Filter3800::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 19) {
        copy_values(x, y, count);
        return;
    }
    Cascade cascade(x[15], x[14], x[13]);
    integrate(x, y, 16);
    int32_t w[16] = {};
    for (int32_t k = 16; k < count; ++k) {
        const int32_t z = x[k];
        // Taken before the weights change, so a residual cannot influence its own prediction.
        const int32_t prediction = taps16(x, k, w);
        if (z != 0) {
            const int32_t dir = z > 0 ? 1 : -1;
            // Here a history value of 0 counts as positive for every tap, with no odd and even
            // distinction.
            for (int i = 0; i < 16; ++i) w[i] = add(w[i], x[k - 1 - i] < 0 ? dir : -dir);
        }
        const int32_t v = sub(z, prediction >> 9);
        x[k] = v;
        y[k] = leaky_sum(cascade.step(v, 10), y[k - 1]);
    }
}

}  // namespace noxa_ape
