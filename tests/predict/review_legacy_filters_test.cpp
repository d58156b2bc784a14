// Second, independent reading of the whole-frame filters of old files: every
// filter is written out again here as plainly as possible, one statement per
// rule, with full-length arrays and no shared helpers from the decoder, and
// the decoder's classes must give the same values on arrays that reach every
// branch (zeros, ones, equal neighbours, values near the 32-bit limits).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "predict/legacy/legacy_filters.h"

namespace noxa_ape {
namespace {

using Values = std::vector<int32_t>;

// 32-bit wrapping arithmetic, written out so nothing here depends on the
// decoder's helpers.
int32_t A(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// Subtracts as unsigned, because signed overflow would be undefined, while the extreme inputs make
// overflow routine.
int32_t S(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// Keeps the low 32 bits of the product. Callers shift the result right as a signed value, which
// rounds down and not toward zero: -1 >> 12 is -1.
int32_t M(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// True only when the sign bits match and the values differ, since equal values xor to 0. So 5 and
// 3 give true, 5 and 5 give false, and 0 pairs with positives but not with negatives. The gain
// updates depend on the equal case, so a plain sign comparison would not be equivalent.
bool same_sign(int32_t a, int32_t b) { return (a ^ b) > 0; }

// agree(v, p) with step s.
int32_t agree_step(int32_t w, int32_t v, int32_t p, int32_t s) {
    // A zero prediction counts as negative: it lowers the gain for v > 0 and raises it for v < 0.
    // A zero v leaves the gain alone.
    if (v > 0) return p > 0 ? A(w, s) : S(w, s);
    if (v < 0) return p <= 0 ? A(w, s) : S(w, s);
    return w;
}

// Running sum of the first m values, giving the predictors a history to start from. Needs m >= 1
// and at least m elements in both arrays, so callers return on short input first.
void integrate_first(const Values& x, Values& y, int m) {
    y[0] = x[0];
    for (int i = 1; i < m; ++i) y[i] = A(y[i - 1], x[i]);
}

// ---- reference filters ------------------------------------------------

Values ref_level1000(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    // Short frames come back unchanged, without even the running sum.
    if (n <= 31) return y;
    integrate_first(x, y, 8);
    // Straight-line extrapolation from the last two outputs, scaled by g / 4096. With y[6] = 10
    // and y[7] = 12, p is 14 and the first correction is 14 * 4000 >> 12 = 13.
    int32_t p = S(M(2, y[7]), y[6]);
    int32_t g = 4000;
    for (int k = 8; k < n; ++k) {
        y[k] = A(x[k], M(p, g) >> 12);
        // The gain is judged against the p that was just used, so this must precede the new p. It
        // compares with the input x[k], not the output y[k].
        g = agree_step(g, x[k], p, 4);
        p = S(M(2, y[k]), y[k - 1]);
    }
    return y;
}

// Works in one array: b and e keep the last two values of g, and d keeps their running sum, which
// is what gets stored. The history has to live in variables because x[k] is overwritten with d.
// The first two elements stay as they are.
Values ref_level1000_3320(Values x) {
    const int n = static_cast<int>(x.size());
    if (n <= 2) return x;
    int32_t b = x[1], e = x[0], d = x[1], c = 375;
    for (int k = 2; k < n; ++k) {
        const int32_t v = x[k];
        const int32_t pr = S(M(2, b), e);
        // With b = 20, e = 10 and v = 5, pr is 30 and g = 5 + (30 * 375 >> 9) = 26. Then c becomes
        // 376 and d becomes 20 + 26 = 46.
        const int32_t g = A(v, M(pr, c) >> 9);
        c = same_sign(pr, v) ? A(c, 1) : S(c, 1);
        d = A(d, g);
        e = b;
        b = g;
        x[k] = d;
    }
    return x;
}

// Three predictors in a row, each reading the complete result of the one before and swapping the
// roles of x and y. They differ in order (three, two, then one past output), starting gain and
// step.
Values ref_level2000(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 31) return y;
    // stage 1: x -> y
    int32_t a = A(S(M(3, y[7]), M(3, y[6])), y[5]);
    int32_t g = 300;
    for (int k = 8; k < n; ++k) {
        y[k] = A(x[k], M(a, g) >> 12);
        g = agree_step(g, x[k], a, 4);
        a = A(M(3, S(y[k], y[k - 1])), y[k - 2]);
    }
    // stage 2: y -> x
    for (int k = 0; k < 8; ++k) x[k] = y[k];
    a = S(M(2, x[7]), x[6]);
    g = 3000;
    for (int k = 8; k < n; ++k) {
        x[k] = A(y[k], M(a, g) >> 12);
        g = agree_step(g, y[k], a, 12);
        a = S(M(2, x[k]), x[k - 1]);
    }
    // stage 3: x -> y
    integrate_first(x, y, 8);
    // The last stage predicts from the previous output alone, starting at 3900 / 4096, so it acts
    // as a slightly leaky running sum whose leak adapts.
    a = y[7];
    g = 3900;
    for (int k = 8; k < n; ++k) {
        y[k] = A(x[k], M(a, g) >> 12);
        g = agree_step(g, x[k], a, 1);
        a = y[k];
    }
    return y;
}

// Two passes. The first chains three predictors per sample, with l, m and y[k] as their successive
// results; the second runs two more over y and integrates.
Values ref_level2000_3320(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 7) return y;
    int32_t a = x[4];
    int32_t f = A(M(3, S(y[4], y[3])), y[2]);
    // Same form as the update at the end of the loop, taken at index 4: newest + 8 * (x[2] - x[3])
    // - x[1] + x[0]. For inputs 1 to 5 this is 5 - 8 - 2 + 1 = -4.
    int32_t b = A(S(A(x[4], M(8, S(x[2], x[3]))), x[1]), x[0]);
    int32_t d = 0, c = 64, e = 28;
    for (int k = 5; k < n; ++k) {
        const int32_t v = x[k];
        const int32_t l = A(v, M(a, d) >> 8);
        // Each gain moves by comparing its own predictor with the value that entered its own step:
        // v for d, l for c and m for e.
        d = same_sign(v, a) ? A(d, 1) : S(d, 1);
        const int32_t m = A(l, M(b, c) >> 11);
        c = same_sign(b, l) ? A(c, 1) : S(c, 1);
        // The middle result replaces the input, so later values of b are built from filtered
        // history. The line for b needs x[k - 1] to x[k - 4] in that state.
        x[k] = m;
        b = A(S(A(m, M(8, S(x[k - 2], x[k - 1]))), x[k - 3]), x[k - 4]);
        y[k] = A(m, M(f, e) >> 9);
        e = same_sign(f, m) ? A(e, 1) : S(e, 1);
        f = A(M(3, S(y[k], y[k - 1])), y[k - 2]);
        a = l;
    }
    // Has to wait until the first pass is over, because f reads y[3] and y[4] as plain values
    // there. The second pass then needs the summed values in y, while x[3] and x[4] are still the
    // untouched inputs.
    integrate_first(x, y, 5);
    int32_t h = x[4];
    int32_t p = S(M(2, x[4]), x[3]);
    int32_t gg = y[4];
    int32_t g1 = 370, g2 = 3900;
    for (int k = 5; k < n; ++k) {
        const int32_t t = y[k];
        const int32_t u = A(t, M(p, g1) >> 9);
        g1 = same_sign(t, p) ? A(g1, 1) : S(g1, 1);
        const int32_t v = A(u, M(gg, g2) >> 12);
        g2 = same_sign(gg, u) ? A(g2, 1) : S(g2, 1);
        y[k] = v;
        // p and h follow u, the result of the first of the two steps, while gg follows the final
        // output v. Mixing them up would change the feedback.
        p = S(M(2, u), h);
        h = u;
        gg = v;
    }
    return y;
}

// The two-stage cascade, both forms.
struct RefCascade {
    // Chooses how zeros count when weights move: false treats a zero term as positive, true treats
    // it as negative in the first stage.
    bool variant;
    int32_t D, E, a, b, wD = 64, wE = 115, wa = 64, J, c, K = 740, L = 0;

    // Takes the last three inputs, newest first. With 4, 3, 2 the terms become D = 4 + 8 * (2 - 3)
    // = -4, E = 2, a = 4, J = 5 and c = 4.
    RefCascade(bool v, int32_t s1, int32_t s2, int32_t s3) : variant(v) {
        a = s1;
        b = s2;
        D = A(s1, M(8, S(s3, s2)));
        E = M(2, S(s1, s2));
        J = S(M(2, s1), s2);
        c = s1;
    }

    // Advances by one sample; sh scales only the second stage. Continuing from seeds 4, 3, 2 with
    // v = 5 and sh = 10, the sum is -256 + 230 + 256 = 230, which shifts to 0, so m = 5. The
    // second stage adds 5 * 740 >> 10 = 3 and returns 8.
    int32_t step(int32_t v, int sh) {
        const int32_t sum = A(A(M(D, wD), M(E, wE)), M(a, wa));
        const int32_t m = A(v, sum >> 11);
        // The first-stage weights follow the sign of the input v, not of m, and stay put when v is
        // 0. D, E and a must still hold the values used in the sum.
        if (!variant) {
            if (v > 0) {
                wD = A(wD, D >= 0 ? 1 : -1);
                wE = A(wE, E >= 0 ? 4 : -4);
                wa = A(wa, a >= 0 ? 4 : -4);
            } else if (v < 0) {
                wD = A(wD, D >= 0 ? -1 : 1);
                wE = A(wE, E >= 0 ? -4 : 4);
                wa = A(wa, a >= 0 ? -4 : 4);
            }
        } else {
            if (v > 0) {
                wD = A(wD, D > 0 ? 1 : -1);
                wE = A(wE, E > 0 ? 4 : -4);
                wa = A(wa, a > 0 ? 4 : -4);
            } else if (v < 0) {
                wD = A(wD, D > 0 ? -1 : 1);
                wE = A(wE, E > 0 ? -4 : 4);
                wa = A(wa, a > 0 ? -4 : 4);
            }
        }
        // Uses a and b before they are shifted below, when they are the previous two values of m.
        D = A(m, M(8, S(b, a)));
        E = M(2, S(m, a));
        const int32_t u = A(m, S(M(J, K), M(c, L)) >> sh);
        // Here a zero m leaves K and L alone. The other form compares sign bits instead, so it
        // moves both weights on every sample and treats a zero m as non-negative.
        if (!variant) {
            if (m > 0) {
                K = A(K, J < 0 ? -2 : 2);
                L = A(L, c < 0 ? 1 : -1);
            } else if (m < 0) {
                K = A(K, J < 0 ? 2 : -2);
                L = A(L, c < 0 ? -1 : 1);
            }
        } else {
            K = A(K, (J ^ m) < 0 ? -2 : 2);
            L = A(L, (c ^ m) < 0 ? 1 : -1);
        }
        // Extrapolates from this output and the last one, so c has to be replaced after this line.
        J = S(M(2, u), c);
        b = a;
        a = m;
        c = u;
        return u;
    }
};

// Running sum that keeps 31/32 of the previous output: leak(8, 10) is 8 + (310 >> 5) = 17. The
// shift rounds down, so a previous value of 1 decays to 0 while -1 stays at -1.
int32_t leak(int32_t u, int32_t prev) { return A(u, M(prev, 31) >> 5); }

Values ref_level2000_3800(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 7) return y;
    // Four summed values are enough: the cascade takes its seeds from x[1] to x[3], and y[3] is
    // the first previous output for the leak. x is only read.
    integrate_first(x, y, 4);
    RefCascade cas(false, x[3], x[2], x[1]);
    for (int k = 4; k < n; ++k) y[k] = leak(cas.step(x[k], 10), y[k - 1]);
    return y;
}

Values ref_level3000(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 31) return y;
    int32_t g = 0;
    for (int k = 8; k < n; ++k) {
        // The weights 5, -10, 12, -7 and 1 add up to 1, so a constant history predicts itself. The
        // gain starts at 0, so the first sample passes through unchanged.
        const int32_t p = A(S(A(S(M(5, y[k - 1]), M(10, y[k - 2])), M(12, y[k - 3])), M(7, y[k - 4])), y[k - 5]);
        y[k] = A(x[k], M(p, g) >> 12);
        g = agree_step(g, x[k], p, 1);
    }
    // The second stage also starts at index 8 and reads back four outputs, so its history must be
    // in x first.
    for (int k = 0; k < 8; ++k) x[k] = y[k];
    g = 0;
    for (int k = 8; k < n; ++k) {
        const int32_t p = S(A(S(M(4, x[k - 1]), M(6, x[k - 2])), M(4, x[k - 3])), x[k - 4]);
        x[k] = A(y[k], M(p, g) >> 12);
        g = agree_step(g, y[k], p, 2);
    }
    return ref_level2000(x);
}

// Predicts each value from the output lag places earlier. src and dst must be different arrays,
// because src[k] is read again for the gain after dst[k] is written. Needs at least lag elements.
void ref_lag(const Values& src, Values& dst, int lag, int32_t step) {
    const int n = static_cast<int>(src.size());
    for (int k = 0; k < lag; ++k) dst[k] = src[k];
    int32_t g = 0;
    for (int k = lag; k < n; ++k) {
        dst[k] = A(src[k], M(dst[k - lag], g) >> 12);
        g = same_sign(src[k], dst[k - lag]) ? A(g, step) : S(g, step);
    }
}

Values ref_level3000_3320(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 7) return y;
    // Six passes alternate between the arrays. An even number brings the result back to x, which
    // is what the last call takes; adding or removing one pass would hand over the wrong array.
    ref_lag(x, y, 2, 12);
    ref_lag(y, x, 3, 12);
    ref_lag(x, y, 4, 12);
    ref_lag(y, x, 5, 12);
    ref_lag(x, y, 6, 12);
    ref_lag(y, x, 7, 12);
    return ref_level2000_3320(x);
}

// Sign of a history value with the zero case depending on position: 0 gives -1 at odd i and +1 at
// even i.
int32_t sigma(int i, int32_t h) {  // i counted from 1
    if (i % 2 == 1) return h > 0 ? 1 : -1;
    return h < 0 ? -1 : 1;
}

Values ref_level3000_3600(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 15) return y;
    int32_t h[14], w[14];
    for (int i = 1; i <= 13; ++i) {
        // History runs from newest to oldest: h[1] is x[12] and h[13] is x[0]. Slot 0 is unused,
        // so the indices match the count from 1.
        h[i] = x[13 - i];
        w[i] = 0;
    }
    int32_t D = A(x[12], M(8, S(x[10], x[11])));
    int32_t E = M(2, S(x[12], x[11]));
    int32_t a = x[12];
    int32_t N = 64, O = 28, P = 16;
    // Positions 2 and 10 to 13 are added to the prediction and the rest subtracted. The weight
    // update uses the same split with the matching sign, so the two must change together.
    auto plus = [](int i) { return i == 2 || i >= 10; };
    for (int k = 13; k < n; ++k) {
        const int32_t q = S(x[k], 1);
        int32_t R = q;
        for (int i = 1; i <= 13; ++i) {
            // Every product is shifted on its own before summing. Shifting the total once would
            // round differently: two products of 255 give 0 + 0 here, but 510 >> 8 is 1.
            const int32_t T = M(h[i], w[i]) >> 8;
            R = plus(i) ? A(R, T) : S(R, T);
        }
        for (int i = 1; i <= 13; ++i) {
            // The sign is taken from the history as used in the sum, before it shifts. The
            // direction comes from q, the input less one, so an input of 1 moves no weight.
            const int32_t s = sigma(i, h[i]);
            if (q > 0) w[i] = plus(i) ? A(w[i], s) : S(w[i], s);
            if (q < 0) w[i] = plus(i) ? S(w[i], s) : A(w[i], s);
        }
        // Three separate shifts again, with 11 bits for D and 9 for the other two.
        const int32_t Sv = A(A(A(R, M(D, N) >> 11), M(E, O) >> 9), M(a, P) >> 9);
        x[k] = Sv;
        y[k] = Sv;
        if (R > 0) {
            N = A(N, D > 0 ? 1 : -1);
            O = A(O, E > 0 ? 1 : -1);
            P = A(P, a > 0 ? 1 : -1);
        } else if (R < 0) {
            N = A(N, D > 0 ? -1 : 1);
            O = A(O, E > 0 ? -1 : 1);
            P = A(P, a > 0 ? -1 : 1);
        }
        D = A(Sv, M(8, S(x[k - 2], x[k - 1])));
        E = M(2, S(Sv, x[k - 1]));
        a = Sv;
        // Moves from the oldest slot down so no value is overwritten before it is copied. The new
        // entry is R, the result of the 13-tap step, not the final Sv.
        for (int i = 13; i >= 2; --i) h[i] = h[i - 1];
        h[1] = R;
    }
    // Only the first 13 elements become running sums; from index 13 on, y holds the first pass's
    // results, which the next loop reads before replacing.
    integrate_first(x, y, 13);
    int32_t z1 = x[12];
    int32_t p = S(M(2, x[12]), x[11]);
    int32_t r = 0, G1 = 370, G2 = 0, acc = y[12];
    for (int k = 13; k < n; ++k) {
        const int32_t W = y[k];
        const int32_t X = S(A(W, M(p, G1) >> 9), M(r, G2) >> 10);
        // Unlike same_sign, this also counts equal values as agreement. G2 moves the other way
        // because its term is subtracted.
        G1 = (p ^ W) >= 0 ? A(G1, 1) : S(G1, 1);
        G2 = (W ^ r) >= 0 ? S(G2, 1) : A(G2, 1);
        r = X;
        // The same 31/32 leak as in leak(), kept in a variable that starts from the last running
        // sum.
        acc = A(M(acc, 31) >> 5, X);
        y[k] = acc;
        p = S(M(2, X), z1);
        z1 = X;
    }
    return y;
}

Values ref_level3000_3700(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 19) return y;
    // Seeds are the three newest of the 16 start values. This is the form of the cascade that
    // treats zero terms as negative.
    RefCascade cas(true, x[15], x[14], x[13]);
    integrate_first(x, y, 16);
    int32_t w[17] = {};
    for (int k = 16; k < n; ++k) {
        const int32_t q = S(x[k], 1);
        int32_t sum = 0;
        // Products are summed in full and shifted once afterwards. The history is x itself, and
        // past index 15 it holds filtered values because v is stored back.
        for (int i = 1; i <= 16; ++i) sum = A(sum, M(w[i], x[k - i]));
        const int32_t v = S(q, sum >> 8);
        x[k] = v;
        for (int i = 1; i <= 16; ++i) {
            // The prediction is subtracted, so agreement between q and a history value lowers the
            // weight. x[k] has already been replaced, but i starts at 1 and never reads it.
            if (q > 0) w[i] = S(w[i], sigma(i, x[k - i]));
            if (q < 0) w[i] = A(w[i], sigma(i, x[k - i]));
        }
        y[k] = leak(cas.step(v, 10), y[k - 1]);
    }
    return y;
}

Values ref_level3000_3800(Values x) {
    const int n = static_cast<int>(x.size());
    Values y = x;
    if (n <= 19) return y;
    RefCascade cas(false, x[15], x[14], x[13]);
    integrate_first(x, y, 16);
    int32_t w[17] = {};
    for (int k = 16; k < n; ++k) {
        // The raw input drives both the prediction and the weight updates, with nothing subtracted
        // first. A zero history value counts as positive at every position.
        const int32_t z = x[k];
        int32_t P = 0;
        for (int i = 1; i <= 16; ++i) P = A(P, M(w[i], x[k - i]));
        for (int i = 1; i <= 16; ++i) {
            if (z > 0) w[i] = x[k - i] < 0 ? A(w[i], 1) : S(w[i], 1);
            if (z < 0) w[i] = x[k - i] < 0 ? S(w[i], 1) : A(w[i], 1);
        }
        // P was summed before the weights moved, so this sample's own update affects only later
        // ones.
        const int32_t v = S(z, P >> 9);
        x[k] = v;
        y[k] = leak(cas.step(v, 10), y[k - 1]);
    }
    return y;
}

// ---- level 4000 ---------------------------------------------------------

enum class Lag { fixed_add, fixed_sub, adapt_add, adapt_sub };

// One lag filter in four forms. src and dst must differ, as the adaptive forms read src[k] after
// writing dst[k]. start has to be at least lag, or dst[k - lag] would fall before the array; the
// tests keep 6-bit lags with start 64 and 5-bit lags with start 32.
void ref_lag4000(const Values& src, Values& dst, int lag, int start, Lag kind) {
    const int n = static_cast<int>(src.size());
    // A lag of 0 means no filtering, but the data still has to be copied, since the caller goes on
    // with dst.
    if (lag == 0 || n <= start) {
        dst = src;
        return;
    }
    for (int k = 0; k < start; ++k) dst[k] = src[k];
    // 512 / 4096 is 1/8, the same strength as the fixed forms' shift by 3.
    int32_t g = 512;
    for (int k = start; k < n; ++k) {
        const int32_t past = dst[k - lag];
        switch (kind) {
            case Lag::fixed_add: dst[k] = A(src[k], past >> 3); break;
            case Lag::fixed_sub: dst[k] = S(src[k], past >> 3); break;
            case Lag::adapt_add:
                dst[k] = A(src[k], M(past, g) >> 12);
                g = same_sign(past, src[k]) ? A(g, 8) : S(g, 8);
                break;
            case Lag::adapt_sub:
                dst[k] = S(src[k], M(past, g) >> 12);
                // The past term is subtracted here, so agreement moves the gain down.
                g = same_sign(past, src[k]) ? S(g, 8) : A(g, 8);
                break;
        }
    }
}

void ref_two_lag(const Values& src, Values& dst, int l1, int l2) {
    const int n = static_cast<int>(src.size());
    // If either lag is 0, both terms are skipped and the data is only copied. Otherwise the first
    // 64 values serve as history, which covers lags up to 63.
    if (l1 == 0 || l2 == 0 || n <= 64) {
        dst = src;
        return;
    }
    for (int k = 0; k < 64; ++k) dst[k] = src[k];
    // Both gains start at 64 / 512 = 1/8. The first term is added and the second subtracted, so
    // their updates run in opposite directions.
    int32_t g1 = 64, g2 = 64;
    for (int k = 64; k < n; ++k) {
        dst[k] = S(A(src[k], M(dst[k - l1], g1) >> 9), M(dst[k - l2], g2) >> 9);
        g1 = same_sign(src[k], dst[k - l1]) ? A(g1, 1) : S(g1, 1);
        g2 = same_sign(src[k], dst[k - l2]) ? S(g2, 1) : A(g2, 1);
    }
}

Values ref_level4000_early(Values x, int n, const Values& a, const Values& b, bool adaptive) {
    Values y(x.size());
    // n is the number of pairs less one, hence the inclusive bound. Pairs run from last to first,
    // b before a, and each round ends back in x.
    for (int i = 0; i <= n; ++i) {
        const int j = n - i;
        ref_lag4000(x, y, b[j], adaptive ? 32 : 64, adaptive ? Lag::adapt_sub : Lag::fixed_sub);
        ref_lag4000(y, x, a[j], adaptive ? 32 : 64, adaptive ? Lag::adapt_add : Lag::fixed_add);
    }
    return ref_level3000(x);
}

Values ref_level4000_two_lag(Values x, int n, const Values& a, const Values& b, bool band3700) {
    Values y(x.size());
    int j = n;
    // Each round applies two pairs, x to y and back to x. With n = 3 the last round ends in x;
    // with n = 2 pair 0 is left alone and its result lies in y, so it is copied back before the
    // loop ends.
    while (j >= 0) {
        ref_two_lag(x, y, a[j], b[j]);
        if (j == 0) {
            x = y;
            break;
        }
        ref_two_lag(y, x, a[j - 1], b[j - 1]);
        j -= 2;
    }
    return band3700 ? ref_level3000_3700(x) : ref_level3000_3600(x);
}

// Up to three parts per sample: an 8-tap filter in the wide form only, a filter with t 16-bit
// taps, and the cascade with its leak. Each takes the previous one's result, and shifts and tap
// count depend on the version.
Values ref_level4000_3800(Values x, int32_t version) {
    const int N = static_cast<int>(x.size());
    const bool wide = version >= 3830;
    const int t = wide ? 256 : 128;
    const int shift1 = wide ? 12 : 11;
    const int shift2 = wide ? 11 : 10;
    Values y = x;
    // Shorter frames are returned as they came, without the running sum. The limits are 134 and
    // 262 values.
    if (N < t + 6) return y;
    RefCascade cas(false, x[t - 1], x[t - 2], x[t - 3]);
    integrate_first(x, y, t);
    std::vector<int16_t> values16(N, 0), signs16(N, 0);
    for (int j = 0; j < t; ++j) {
        // Keeps the low 16 bits and does not clamp: 40000 is stored as -25536. The sign on the
        // next line comes from the full value, so the two can disagree.
        values16[j] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(x[j])));
        signs16[j] = x[j] < 0 ? 1 : -1;
    }
    std::vector<int16_t> coef(t, 0);
    int32_t c[9] = {}, h[9] = {};
    for (int k = t; k < N; ++k) {
        if (wide) {
            const int32_t z = x[k];
            int32_t p = 0;
            // The whole sum is formed before any weight moves. History starts at zero, which
            // counts as positive in the update.
            for (int j = 1; j <= 8; ++j) p = A(p, M(c[j], h[j]));
            for (int j = 1; j <= 8; ++j) {
                if (z > 0) c[j] = h[j] < 0 ? A(c[j], 1) : S(c[j], 1);
                if (z < 0) c[j] = h[j] < 0 ? S(c[j], 1) : A(c[j], 1);
            }
            // Entries move two slots at a time, copied from the top down so none is overwritten
            // early. z enters at slot 2, and slot 1 takes the eighth weight as just updated.
            h[8] = h[6];
            h[7] = h[5];
            h[6] = h[4];
            h[5] = h[3];
            h[4] = h[2];
            h[3] = h[1];
            h[2] = z;
            h[1] = c[8];
            x[k] = S(z, p >> 9);
        }
        const int32_t v = x[k];
        int32_t dot = 0;
        // Taps are stored oldest first: coef[0] belongs to the sample t places back. A single
        // product fits in 32 bits, but the sum may wrap, so it goes through A.
        for (int i = 0; i < t; ++i) dot = A(dot, int32_t{values16[k - t + i]} * int32_t{coef[i]});
        for (int i = 0; i < t; ++i) {
            // Weights wrap at 16 bits: 32767 + 1 becomes -32768. The direction is given by v, the
            // value entering this filter, and not by its result w.
            if (v > 0) coef[i] = static_cast<int16_t>(static_cast<uint16_t>(coef[i] + signs16[k - t + i]));
            if (v < 0) coef[i] = static_cast<int16_t>(static_cast<uint16_t>(coef[i] - signs16[k - t + i]));
        }
        const int32_t w = S(v, dot >> shift1);
        x[k] = w;
        // Recorded only after the sum and the update, so the history for the next sample ends with
        // this one.
        values16[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(w)));
        signs16[k] = w < 0 ? 1 : -1;
        y[k] = leak(cas.step(w, shift2), y[k - 1]);
    }
    return y;
}

// ---- inputs --------------------------------------------------------------

// Arrays that reach the branches: tiny values (many 0 and 1, equal
// neighbours), audio-like values, and values that overflow every product.
Values make_input(int kind, int n, uint32_t seed) {
    // The generator's output is fixed by the standard for a given seed, so a failure can be
    // repeated from the same kind, length and seed.
    std::mt19937 rng(seed);
    Values v(n);
    for (int i = 0; i < n; ++i) {
        const uint32_t r = rng();
        switch (kind) {
            case 0: v[i] = static_cast<int32_t>(r % 4) - 1; break;           // -1 .. 2
            case 1: v[i] = static_cast<int32_t>(r % 2001) - 1000; break;     // small audio
            case 2: v[i] = static_cast<int32_t>(r % 131071) - 65535; break;  // beyond 16 bits
            case 3: v[i] = static_cast<int32_t>(r); break;                   // anything
            default:
                // The lowest bit picks the end of the range, so values jump between the two limits
                // and stay within 2 of them.
                v[i] = (r & 1) ? 0x7FFFFFFF - static_cast<int32_t>(r % 3) : static_cast<int32_t>(0x80000000u + r % 3);
                break;  // extremes
        }
    }
    return v;
}

// Must match the kinds in make_input; a larger number would only repeat the extremes through the
// default branch.
constexpr int kKinds = 5;

// One filter choice and its reference. The reference takes its array by value, so the input is
// still intact for the tested filter.
struct PlainCase {
    const char* name;
    int32_t level;
    int32_t version;
    Values (*reference)(Values);
};

class ReviewLegacyFilters : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ReviewLegacyFilters, MatchTheIndependentReading) {
    const PlainCase& c = GetParam();
    // Lengths sit on both sides of the early returns, such as 2 and 3, 7 and 8, 15 and 16, 19 and
    // 20, 31 and 32.
    const int lengths[] = {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 19, 20, 21, 31, 32, 33, 64, 300, 2000};
    uint32_t seed = 1;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int n : lengths) {
            const Values input = make_input(kind, n, seed++);
            const Values expected = c.reference(input);
            auto filter = select_legacy_filter(c.level, c.version);
            ASSERT_NE(filter, nullptr);
            Values in = input;
            // The fill pattern makes an element the filter did not write show up as a mismatch,
            // including on frames too short to filter.
            Values out(n, 0x5A5A5A5A);
            // This filter is called without an output array and leaves its result in the input, so
            // the result is copied over for the common comparison.
            if (c.level == 1000 && c.version >= 3320) {
                filter->apply(in.data(), nullptr, n);
                out = in;
            } else {
                filter->apply(in.data(), out.data(), n);
            }
            ASSERT_EQ(out, expected) << c.name << " kind " << kind << " n " << n;
            if (c.level == 2000 && c.version >= 3800) {
                EXPECT_EQ(in, input) << "input must stay unchanged";
            }
        }
    }
}

// Versions lie at band edges, such as 3319 against 3320, so a shifted boundary in the selection
// would pair a filter with the wrong reference.
INSTANTIATE_TEST_SUITE_P(EveryClass, ReviewLegacyFilters,
                         ::testing::Values(PlainCase{"Level1000Filter", 1000, 3319, ref_level1000},
                                           PlainCase{"Level1000Filter3320", 1000, 3320, ref_level1000_3320},
                                           PlainCase{"Level2000Filter", 2000, 3319, ref_level2000},
                                           PlainCase{"Level2000Filter3320", 2000, 3799, ref_level2000_3320},
                                           PlainCase{"Level2000Filter3800", 2000, 3800, ref_level2000_3800},
                                           PlainCase{"Level3000Filter", 3000, 3319, ref_level3000},
                                           PlainCase{"Level3000Filter3320", 3000, 3599, ref_level3000_3320},
                                           PlainCase{"Level3000Filter3600", 3000, 3699, ref_level3000_3600},
                                           PlainCase{"Level3000Filter3700", 3000, 3799, ref_level3000_3700},
                                           PlainCase{"Level3000Filter3800", 3000, 3929, ref_level3000_3800}),
                         [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

// The worked examples, computed by the independent reading too, so that the
// reference itself is anchored to known values.
TEST(ReviewLegacyFilters, ReferenceGivesTheWorkedValues) {
    EXPECT_EQ(ref_level1000_3320({10, 20, 5, 0, -3, 7}), (Values{10, 20, 46, 69, 80, 86}));
    // Fifth value: the cascade turns 5 into 8, and the leak adds 310 >> 5 = 9 from the previous
    // output 10, giving 17.
    EXPECT_EQ(ref_level2000_3800({1, 2, 3, 4, 5, 6, 7, 8}), (Values{1, 3, 6, 10, 17, 30, 50, 76}));
    // Sixth value: the first pass turns 6 into 5, the second adds 6 * 370 >> 9 = 4 and then 15 *
    // 3900 >> 12 = 14, giving 23.
    EXPECT_EQ(ref_level2000_3320({1, 2, 3, 4, 5, 6, 7, 8}), (Values{1, 3, 6, 10, 15, 23, 36, 57}));
    // Fourth value: in the lag 2 pass -5 gains -20 * 12 >> 12 = -1, so the running sum is 10 - 20
    // + 30 - 6 = 14. Rounding toward zero would give 15.
    EXPECT_EQ(ref_level3000_3320({10, -20, 30, -5, 0, 7, -3, 12}), (Values{10, -10, 20, 14, 14, 32, 52, 72}));
}

// The bit widths bound the random pairs: 4 and 6 allow up to 16 pairs with lags up to 63.
struct LadderCase {
    const char* name;
    int32_t version;
    int count_bits;
    int lag_bits;
};

class ReviewLevel4000Ladders : public ::testing::TestWithParam<LadderCase> {};

TEST_P(ReviewLevel4000Ladders, MatchTheIndependentReading) {
    const LadderCase& c = GetParam();
    std::mt19937 rng(c.version);
    // 32 and 64 are the start positions of the lag filters; at or below them the lag step only
    // copies.
    const int lengths[] = {20, 32, 33, 64, 65, 66, 300, 1500};
    uint32_t seed = 100;
    for (int trial = 0; trial < 12; ++trial) {
        for (int kind = 0; kind < kKinds; ++kind) {
            for (int n : lengths) {
                // Number of pairs less one, the form both the references and apply_level4000 are
                // given, so at least one pair exists.
                const int pairs_minus_one = static_cast<int>(rng() % (1u << c.count_bits));
                Values a(pairs_minus_one + 1), b(pairs_minus_one + 1);
                for (int j = 0; j <= pairs_minus_one; ++j) {
                    // Lag 0 now and then, and the largest lag the field holds.
                    const uint32_t r = rng();
                    a[j] = (r % 7 == 0)   ? 0
                           : (r % 7 == 1) ? (1 << c.lag_bits) - 1
                                          : static_cast<int>(r % (1u << c.lag_bits));
                    const uint32_t s = rng();
                    b[j] = (s % 7 == 0)   ? 0
                           : (s % 7 == 1) ? (1 << c.lag_bits) - 1
                                          : static_cast<int>(s % (1u << c.lag_bits));
                }
                const Values input = make_input(kind, n, seed++);
                Values expected;
                // The same bands as the ladder cases: fixed gains up to 3319, adaptive up to 3599,
                // then two lags together, with the final filter changing at 3700.
                if (c.version <= 3319) expected = ref_level4000_early(input, pairs_minus_one, a, b, false);
                else if (c.version <= 3599) expected = ref_level4000_early(input, pairs_minus_one, a, b, true);
                else expected = ref_level4000_two_lag(input, pairs_minus_one, a, b, c.version >= 3700);

                auto filter = select_legacy_filter(4000, c.version);
                ASSERT_NE(filter, nullptr);
                Values in = input;
                Values out(n, 0x5A5A5A5A);
                ASSERT_TRUE(
                    apply_level4000(*filter, in.data(), out.data(), n, pairs_minus_one, a.data(), b.data(), c.version));
                ASSERT_EQ(out, expected) << c.name << " kind " << kind << " n " << n << " pairs "
                                         << pairs_minus_one + 1;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBand, ReviewLevel4000Ladders,
                         ::testing::Values(LadderCase{"Fixed3319", 3319, 4, 6}, LadderCase{"Adaptive3320", 3320, 3, 5},
                                           LadderCase{"Adaptive3599", 3599, 3, 5}, LadderCase{"TwoLag3600", 3600, 3, 6},
                                           LadderCase{"TwoLag3699", 3699, 3, 6}, LadderCase{"TwoLag3700", 3700, 3, 6},
                                           LadderCase{"TwoLag3799", 3799, 3, 6}),
                         [](const ::testing::TestParamInfo<LadderCase>& info) { return std::string(info.param.name); });

TEST(ReviewLevel4000Filter3800, MatchesTheIndependentReadingAtEveryTapCount) {
    const int32_t versions[] = {3800, 3829, 3830, 3929};
    // Lengths surround the limits of 134 and 262, so both tap counts are tried just below, at and
    // just above the point where filtering starts.
    const int lengths[] = {133, 134, 135, 261, 262, 263, 1200};
    uint32_t seed = 500;
    for (int32_t version : versions) {
        for (int kind = 0; kind < kKinds; ++kind) {
            for (int n : lengths) {
                const Values input = make_input(kind, n, seed++);
                const Values expected = ref_level4000_3800(input, version);
                auto filter = select_legacy_filter(4000, version);
                ASSERT_NE(filter, nullptr);
                Values in = input;
                Values out(n, 0x5A5A5A5A);
                // No lag pairs are used in these versions, so the count is 0 and both arrays are
                // null.
                ASSERT_TRUE(apply_level4000(*filter, in.data(), out.data(), n, 0, nullptr, nullptr, version));
                ASSERT_EQ(out, expected) << "version " << version << " kind " << kind << " n " << n;
            }
        }
    }
}

}  // namespace
}  // namespace noxa_ape
