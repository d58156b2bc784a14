/*
 * Decodes level 2000 residuals in three variants built on one pattern: the first few values seed
 * the history, and each later value is its residual plus weighted predictions from values already
 * decoded. The weights move by small steps according to sign agreement, so the exact order of
 * reads and updates is part of the format. The two older variants pass the data back and forth
 * between both arrays, while the newest makes a single pass through Cascade.
 */
#include "legacy_arith.h"
#include "legacy_cascade.h"
#include "legacy_filters.h"

namespace noxa_ape {

using namespace legacy;

// Three passes: a second-order extrapolation into the output, a first-order
// one back into the input array, and an adaptive integration into the output.
void Level2000Filter::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 31) {
        copy_values(x, y, count);
        return;
    }

    copy_values(x, y, 8);
    // Continues a quadratic through the last three values: 1, 4, 9 gives 27 - 12 + 1 = 16.
    int32_t a = add(sub(mul(3, y[7]), mul(3, y[6])), y[5]);
    int32_t g = 300;
    for (int32_t k = 8; k < count; ++k) {
        y[k] = add(x[k], mul(a, g) >> 12);
        // The weight must adapt to the prediction that was just used, so a is replaced only
        // afterwards.
        g = agree(g, x[k], a, 4);
        a = add(mul(3, sub(y[k], y[k - 1])), y[k - 2]);
    }

    copy_values(y, x, 8);
    a = extrapolate(x[7], x[6]);
    g = 3000;
    for (int32_t k = 8; k < count; ++k) {
        x[k] = add(y[k], mul(a, g) >> 12);
        g = agree(g, y[k], a, 12);
        a = extrapolate(x[k], x[k - 1]);
    }

    // Restarts y: its first eight entries become running sums, and the loop replaces the rest,
    // which the second pass has already consumed.
    integrate(x, y, 8);
    a = y[7];
    g = 3900;
    for (int32_t k = 8; k < count; ++k) {
        y[k] = add(x[k], mul(a, g) >> 12);
        g = agree(g, x[k], a, 1);
        a = y[k];
    }
}

// A two-weight stage whose output is written back into the input array (its
// history feeds the second weight) and extrapolated into the output, then an
// integrating stage over the output.
void Level2000Filter3320::apply(int32_t* input, int32_t* output, int32_t count) {
    int32_t* x = input;
    int32_t* y = output;
    if (count <= 7) {
        copy_values(x, y, count);
        return;
    }

    copy_values(x, y, 5);
    int32_t a = x[4];
    int32_t f = add(mul(3, sub(y[4], y[3])), y[2]);
    int32_t b = add(sub(add(x[4], mul(8, sub(x[2], x[3]))), x[1]), x[0]);
    int32_t d = 0;
    int32_t c = 64;
    int32_t e = 28;
    for (int32_t k = 5; k < count; ++k) {
        const int32_t v = x[k];
        const int32_t l = add(v, mul(a, d) >> 8);
        // Equal values do not count as agreeing here, so v = a = 5 lowers d.
        d = follow(d, v, a, 1);
        const int32_t m = add(l, mul(b, c) >> 11);
        c = follow(c, b, l, 1);
        // The residual is already saved in v; b must be built from these stage outputs, not from
        // residuals.
        x[k] = m;
        b = add(sub(add(m, mul(8, sub(x[k - 2], x[k - 1]))), x[k - 3]), x[k - 4]);
        y[k] = add(m, mul(f, e) >> 9);
        e = follow(e, f, m, 1);
        f = add(mul(3, sub(y[k], y[k - 1])), y[k - 2]);
        a = l;
    }

    // Only the first five entries of y are replaced; from index 5 on it still holds the first
    // loop's output, which the next loop reads before overwriting.
    integrate(x, y, 5);
    int32_t h = x[4];
    int32_t p = extrapolate(x[4], x[3]);
    int32_t prev = y[4];
    int32_t g1 = 370;
    int32_t g2 = 3900;
    for (int32_t k = 5; k < count; ++k) {
        const int32_t t = y[k];
        const int32_t u = add(t, mul(p, g1) >> 9);
        g1 = follow(g1, t, p, 1);
        const int32_t v = add(u, mul(prev, g2) >> 12);
        g2 = follow(g2, prev, u, 1);
        y[k] = v;
        // The extrapolation follows u, the value before accumulation, whereas prev carries the
        // accumulated sample.
        p = extrapolate(u, h);
        h = u;
        prev = v;
    }
}

void Level2000Filter3800::apply(int32_t* input, int32_t* output, int32_t count) {
    const int32_t* x = input;
    int32_t* y = output;
    if (count <= 7) {
        copy_values(x, y, count);
        return;
    }
    integrate(x, y, 4);
    // Seeded from the raw values rather than the sums in y, because the cascade works before
    // accumulation and leaky_sum does the accumulating.
    Cascade cascade(x[3], x[2], x[1]);
    for (int32_t k = 4; k < count; ++k) y[k] = leaky_sum(cascade.step(x[k], 10), y[k - 1]);
}

}  // namespace noxa_ape
