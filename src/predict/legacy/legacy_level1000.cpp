#include "legacy_arith.h"
#include "legacy_filters.h"

namespace noxa_ape {

using namespace legacy;

void Level1000Filter::apply(int32_t* input, int32_t* output, int32_t count) {
    const int32_t* x = input;
    int32_t* y = output;
    if (count <= 31) {
        copy_values(x, y, count);
        return;
    }
    integrate(x, y, 8);
    int32_t p = extrapolate(y[7], y[6]);
    int32_t g = 4000;
    for (int32_t k = 8; k < count; ++k) {
        y[k] = add(x[k], mul(p, g) >> 12);
        g = agree(g, x[k], p, 4);
        p = extrapolate(y[k], y[k - 1]);
    }
}

// The first two values pass through; from then on each value is the
// residual plus an adaptive extrapolation of the previous two increments,
// accumulated onto the second value.
void Level1000Filter3320::apply(int32_t* input, int32_t*, int32_t count) {
    int32_t* x = input;
    if (count <= 2) return;
    int32_t b = x[1];
    int32_t e = x[0];
    int32_t d = x[1];
    int32_t c = 375;
    for (int32_t k = 2; k < count; ++k) {
        const int32_t v = x[k];
        const int32_t pr = extrapolate(b, e);
        const int32_t g = add(v, mul(pr, c) >> 9);
        c = follow(c, pr, v, 1);
        d = add(d, g);
        e = b;
        b = g;
        x[k] = d;
    }
}

}  // namespace noxa_ape
