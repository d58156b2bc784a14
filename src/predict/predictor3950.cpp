/*
 * Turns filtered residuals into samples in runs, and sets up and resets the state that runs share
 * with single calls. A register form takes the newest history, weights and last values from
 * run_state, works on registers for the whole run and hands the result back through finish_run;
 * the portable form writes its history entries as it goes. Both do the same wrapped arithmetic, so
 * runs and single calls can follow each other in any order. In stereo the two channels advance in
 * lock step, because each one's output is an input of the other.
 */
#include "predictor3950.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Builds for x86 processors also compile predictor3950_runs_avx2.cpp, those
// for ARM processors predictor3950_runs_neon.cpp.
#if defined(__x86_64__) || defined(__i386__)
#define NOXA_PREDICTOR3950_AVX2 1
#endif
#if defined(__aarch64__) || defined(__arm__)
#define NOXA_PREDICTOR3950_NEON 1
#endif

namespace noxa_ape {

Predictor3950::Predictor3950(int32_t level, int32_t version) : Predictor3950(level, version, best_kernel_tier()) {}

Predictor3950::Predictor3950(int32_t level, int32_t version, KernelTier tier) : stages_(level, version, tier) {
#if defined(NOXA_PREDICTOR3950_AVX2)
    // Both conditions count: the tier says what the caller asked for, the second test whether the
    // processor can execute it. A lower tier keeps the runs off AVX2 even where it is available.
    wide_runs_ = kernel_tier_has_avx2(tier) && kernel_tier_available(KernelTier::avx2);
#elif defined(NOXA_PREDICTOR3950_NEON)
    neon_runs_ = tier == KernelTier::neon && kernel_tier_available(KernelTier::neon);
#else
    static_cast<void>(tier);
#endif
    history_.create(kWindow, kHistory);
    // taps_ has no initializer of its own, so this call gives the weights and last values their
    // first contents. It follows create because it flushes the window too.
    flush();
}

int32_t Predictor3950::flush() {
    stages_.flush();
    taps_.reset();
    history_.flush();
    count_ = 0;
    return 0;
}

// Assigning a value-initialized Taps zeroes everything, padding included, before the A side gets
// its starting weights. The five B-side weights start at zero, so the companion value adds nothing
// to the first prediction and gains influence only through adaptation.
void Predictor3950::Taps::reset() {
    *this = Taps{};
    coefficients_a[0] = 360;
    coefficients_a[1] = 317;
    coefficients_a[2] = -109;
    coefficients_a[3] = 98;
}

void Predictor3950::skip(int32_t steps) {
    while (steps > 0) {
        // The roll waits until another step is due, as in decompress_filtered, so count_ may rest
        // at kWindow between calls. From count_ 500, 600 steps advance 12, roll, advance 512, roll
        // and advance 76, leaving count_ at 76.
        if (count_ == kWindow) roll();
        const int32_t n = std::min(steps, room());
        advance(n);
        steps -= n;
    }
}

// Reads only entries behind the cursor, so it also works while count_ is at kWindow and the roll
// is still pending.
Predictor3950::RunState Predictor3950::run_state() const {
    const HistoryEntry* h = history_.cursor();
    RunState state{};
    for (int k = 0; k < 4; ++k) {
        state.a[k] = h[-1 - k].a;
        state.b[k] = h[-1 - k].b;
        state.coefficients_a[k] = taps_.coefficients_a[k];
    }
    for (int k = 0; k < 5; ++k) state.coefficients_b[k] = taps_.coefficients_b[k];
    state.last_a = taps_.last_a;
    state.last_b = taps_.last_b;
    state.last_output = taps_.last_output;
    return state;
}

void Predictor3950::finish_run(const RunState& state, int32_t steps) {
    // Has to come first: the entries below belong directly behind the final cursor. Four are
    // enough, because Taps::decompress looks back no further than h[-4]; older entries the run
    // passed over stay unwritten and are not read.
    skip(steps);
    HistoryEntry* h = history_.cursor();
    for (int k = 0; k < 4; ++k) {
        h[-1 - k].a = state.a[k];
        h[-1 - k].sign_a = negated_sign(state.a[k]);
        h[-1 - k].b = state.b[k];
        h[-1 - k].sign_b = negated_sign(state.b[k]);
        taps_.coefficients_a[k] = state.coefficients_a[k];
    }
    for (int k = 0; k < 5; ++k) taps_.coefficients_b[k] = state.coefficients_b[k];
    taps_.last_a = state.last_a;
    taps_.last_b = state.last_b;
    taps_.last_output = state.last_output;
}

#if defined(__SSE2__)

// Every x86-64 processor has SSE2, so the runs use it there without a
// choice at run time. Each history is one register of four values, newest
// first, moved along by a shift; the signs of a whole history and the
// adaptation of four weights are a few instructions for all four, where the
// one-value-at-a-time form spends most of its work.
struct Predictor3950::Lanes {
    __m128i weights_a;  // coefficients_a[0..3]
    __m128i weights_b;  // coefficients_b[0..3]
    __m128i history_a;  // the a values of the last call: a0, a1, a2, a3
    __m128i history_b;  // the b values of the last call: b0, b1, b2, b3
    __m128i signs_b;    // negated signs of history_b
    // The fifth B-side weight has no lane. Its tap value and sign are taken from lane 3 of
    // history_b and signs_b before the shift drops them.
    int32_t weight_b4;
    int32_t a_previous;  // lane 0 of history_a
    int32_t b_previous;  // lane 0 of history_b
    int32_t last_a;
    int32_t last_b;
    int32_t last_output;

    // A true comparison yields -1 in its lane, so the difference is 0 - (-1) = 1 for -7, -1 - 0 =
    // -1 for 5, and 0 for 0, matching negated_sign.
    static __m128i negated_signs(__m128i v) {
        const __m128i zero = _mm_setzero_si128();
        return _mm_sub_epi32(_mm_cmpgt_epi32(v, zero), _mm_cmpgt_epi32(zero, v));
    }

    static __m128i load4(const int32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); }
    static void store4(int32_t* v, __m128i lanes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(v), lanes); }

    // Members are initialized in declaration order, so history_b has to stay declared ahead of
    // signs_b, which is computed from it.
    explicit Lanes(const RunState& run)
        : weights_a(load4(run.coefficients_a)),
          weights_b(load4(run.coefficients_b)),
          history_a(load4(run.a)),
          history_b(load4(run.b)),
          signs_b(negated_signs(history_b)),
          weight_b4(run.coefficients_b[4]),
          a_previous(run.a[0]),
          b_previous(run.b[0]),
          last_a(run.last_a),
          last_b(run.last_b),
          last_output(run.last_output) {}

    RunState state() const {
        RunState run{};
        store4(run.a, history_a);
        store4(run.b, history_b);
        store4(run.coefficients_a, weights_a);
        store4(run.coefficients_b, weights_b);
        run.coefficients_b[4] = weight_b4;
        run.last_a = last_a;
        run.last_b = last_b;
        run.last_output = last_output;
        return run;
    }

    // Taps::decompress on these registers.
    int32_t decompress(int32_t a, int32_t b) {
        const int32_t a0 = last_a;
        const int32_t a1 = wrap_sub(a0, a_previous);
        const int32_t b0 = wrap_sub(b, decay31(last_b));
        const int32_t b1 = wrap_sub(b0, b_previous);
        const int32_t b4 = _mm_cvtsi128_si32(_mm_srli_si128(history_b, 12));
        const int32_t sign_b4 = _mm_cvtsi128_si32(_mm_srli_si128(signs_b, 12));
        // Shifting by four bytes drops the old lane 0, which held an undifferenced value, and the
        // unpack keeps the next two. Old lanes p, q, r, s become a0, a1, q, r, where a1 = a0 - p
        // takes the place of p.
        const __m128i va = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a0), _mm_cvtsi32_si128(a1)),
                                              _mm_srli_si128(history_a, 4));
        const __m128i vb = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(b0), _mm_cvtsi32_si128(b1)),
                                              _mm_srli_si128(history_b, 4));

        // The low 32 bits of each product are the wrapped product, and the
        // low 32 bits of a sum of them the wrapped sum: lanes 0 and 2 of
        // each pair sum hold taps 0 + 1 and 2 + 3.
        const __m128i pairs_a = _mm_add_epi32(_mm_mul_epu32(va, weights_a),
                                              _mm_mul_epu32(_mm_srli_epi64(va, 32), _mm_srli_epi64(weights_a, 32)));
        // SSE2 multiplies only the even 32-bit lanes, so the odd ones are shifted down and
        // multiplied separately. The unsigned multiply serves signed values because the low 32
        // bits are the same.
        const __m128i pairs_b = _mm_add_epi32(_mm_mul_epu32(vb, weights_b),
                                              _mm_mul_epu32(_mm_srli_epi64(vb, 32), _mm_srli_epi64(weights_b, 32)));
        // Gathers the useful lanes as A taps 0 + 1, A taps 2 + 3, B taps 0 + 1, B taps 2 + 3.
        const __m128i halves = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(pairs_a), _mm_castsi128_ps(pairs_b), _MM_SHUFFLE(2, 0, 2, 0)));
        // Adding each lane to its neighbour leaves the whole A sum in lane 0 and the four-tap B
        // sum in lane 2.
        const __m128i sums = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t prediction_a = _mm_cvtsi128_si32(sums);
        const int32_t prediction_b = wrap_add(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)),
                                              wrap_mul(b4, weight_b4));
        // The B side counts half. With prediction_a 3072 and prediction_b 2048 the sum is 3072 +
        // 1024 = 4096, and a is raised by 4096 >> 10 = 4.
        const int32_t out = wrap_add(a, wrap_add(prediction_a, prediction_b >> 1) >> 10);

        // weight -= sign × direction for all four at once: the sign as it
        // is for a positive a, negated (x ^ -1) + 1 for a negative one, and
        // nothing for a zero one.
        const __m128i signs_a = negated_signs(va);
        const __m128i signs_b_now = negated_signs(vb);
        const __m128i spread = _mm_shuffle_epi32(_mm_cvtsi32_si128(a), 0);
        const __m128i negative = _mm_srai_epi32(spread, 31);
        const __m128i zero = _mm_cmpeq_epi32(spread, _mm_setzero_si128());
        // For a = -3 and a tap of 7 the negated sign -1 flips to 1 and the weight drops by 1; for
        // a = 3 it rises by 1. The andnot clears the step when a is zero.
        weights_a = _mm_sub_epi32(weights_a,
                                  _mm_andnot_si128(zero, _mm_sub_epi32(_mm_xor_si128(signs_a, negative), negative)));
        weights_b = _mm_sub_epi32(
            weights_b, _mm_andnot_si128(zero, _mm_sub_epi32(_mm_xor_si128(signs_b_now, negative), negative)));
        const int32_t direction = static_cast<int32_t>(a > 0) - static_cast<int32_t>(a < 0);
        weight_b4 = wrap_sub(weight_b4, sign_b4 * direction);

        history_a = va;
        history_b = vb;
        signs_b = signs_b_now;
        a_previous = a0;
        b_previous = b0;
        // The A side predicts from the value before integration, so out is kept here and not the
        // returned sample.
        last_a = out;
        last_b = b;
        // With last_output 64 and out 10, decay31 gives 1984 >> 5 = 62 and the sample is 72.
        last_output = wrap_add(out, decay31(last_output));
        return last_output;
    }
};

void Predictor3950::decompress_filtered_run(int32_t* values, int32_t count) {
#if defined(NOXA_PREDICTOR3950_AVX2)
    if (wide_runs_) return decompress_filtered_run_avx2(values, count);
#endif
    run_filtered_in<Lanes>(values, count);
}

void Predictor3950::decompress_stereo_run(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                          int32_t* x, int32_t count, int32_t& last_x) {
#if defined(NOXA_PREDICTOR3950_AVX2)
    // One form runs both channels, so a single predictor without the flag sends the pair to the
    // SSE2 form.
    if (y_predictor.wide_runs_ && x_predictor.wide_runs_) {
        return decompress_stereo_run_avx2(y_predictor, x_predictor, y, x, count, last_x);
    }
#endif
    run_stereo_in<Lanes>(y_predictor, x_predictor, y, x, count, last_x);
}

#else

void Predictor3950::decompress_filtered_run(int32_t* values, int32_t count) {
#if defined(NOXA_PREDICTOR3950_NEON)
    if (neon_runs_) return decompress_filtered_run_neon(values, count);
#endif
    decompress_filtered_run_portable(values, count);
}

void Predictor3950::decompress_stereo_run(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                          int32_t* x, int32_t count, int32_t& last_x) {
#if defined(NOXA_PREDICTOR3950_NEON)
    if (y_predictor.neon_runs_ && x_predictor.neon_runs_) {
        return decompress_stereo_run_neon(y_predictor, x_predictor, y, x, count, last_x);
    }
#endif
    decompress_stereo_run_portable(y_predictor, x_predictor, y, x, count, last_x);
}

#endif

void Predictor3950::decompress_filtered_run_portable(int32_t* values, int32_t count) {
    Taps taps = taps_;
    for (int32_t done = 0; done < count;) {
        if (count_ == kWindow) roll();
        // Each chunk ends at the window's end at the latest, so h + i stays inside the window
        // without a test per sample.
        const int32_t n = std::min(count - done, room());
        HistoryEntry* h = history_.cursor();
        int32_t* v = values + done;
        for (int32_t i = 0; i < n; ++i) v[i] = taps.decompress(h + i, v[i], 0);
        advance(n);
        done += n;
    }
    taps_ = taps;
}

void Predictor3950::decompress_stereo_run_portable(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                                   int32_t* x, int32_t count, int32_t& last_x) {
    // Local copies: the two states cannot alias each other or the values.
    Taps ty = y_predictor.taps_;
    Taps tx = x_predictor.taps_;
    int32_t previous_x = last_x;
    for (int32_t done = 0; done < count;) {
        if (y_predictor.count_ == kWindow) y_predictor.roll();
        if (x_predictor.count_ == kWindow) x_predictor.roll();
        // The two cursors may stand at different places, so the nearer window end limits the
        // chunk. With y at 500, x at 100 and 1000 values to go, the first chunk is 12 and the
        // second, after y rolls, is 400.
        const int32_t n = std::min({count - done, y_predictor.room(), x_predictor.room()});
        HistoryEntry* hy = y_predictor.history_.cursor();
        HistoryEntry* hx = x_predictor.history_.cursor();
        int32_t* vy = y + done;
        int32_t* vx = x + done;
        for (int32_t i = 0; i < n; ++i) {
            // The order is fixed: y takes the x sample of the step before, then x takes the y
            // sample just made. Neither channel can be finished ahead of the other.
            const int32_t yi = ty.decompress(hy + i, vy[i], previous_x);
            previous_x = tx.decompress(hx + i, vx[i], yi);
            vy[i] = yi;
            vx[i] = previous_x;
        }
        y_predictor.advance(n);
        x_predictor.advance(n);
        done += n;
    }
    // Handed back so that the next run's first y continues from this run's final x; a count of
    // zero leaves it unchanged.
    last_x = previous_x;
    y_predictor.taps_ = ty;
    x_predictor.taps_ = tx;
}

}  // namespace noxa_ape
