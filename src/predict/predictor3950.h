#pragma once
#include <cstdint>

#include "filter_stages.h"
#include "history_window.h"
#include "predictor.h"
#include "wrapping_arithmetic.h"

namespace noxa_ape {

// Predictor of files of version 3950 and later: the level's adaptive filter
// chain, then two small sign-adaptive predictors, four taps over the
// channel's own past (A side) and five over a companion value (B side), and
// a first-order integration. Final, and decompress is defined here, so a
// frame decoder holding the concrete type gets a direct, inlinable call.
class Predictor3950 final : public Predictor {
public:
    // Throws the integer 1 for a level outside 1000 … 5000.
    Predictor3950(int32_t level, int32_t version);
    Predictor3950(int32_t level, int32_t version, KernelTier tier);

    int32_t decompress(int32_t a, int32_t b) override { return decompress_sample(a, b); }
    int32_t flush() override;

    // The same as decompress, not virtual.
    inline int32_t decompress_sample(int32_t a, int32_t b);

    // decompress_sample in two parts, for callers that batch the first: the
    // filter chain over a run of values in place (it depends on nothing but
    // its inputs), then the rest of the predictor for each filtered value in
    // order. filter_run(&a, 1) then decompress_filtered(a, b) is
    // decompress_sample(a, b).
    void filter_run(int32_t* values, int32_t count) { stages_.decompress_run(values, count); }
    inline int32_t decompress_filtered(int32_t a, int32_t b);
    // filter_run over values and other.filter_run over other_values, the two
    // chains interleaved.
    void filter_run_pair(Predictor3950& other, int32_t* values, int32_t* other_values, int32_t count) {
        stages_.decompress_run_pair(other.stages_, values, other_values, count);
    }

    // decompress_filtered(values[i], 0) for each filtered value in order, in
    // place.
    void decompress_filtered_run(int32_t* values, int32_t count);
    // The joint-stereo pair over a run of filtered values, in place: for each
    // i, y[i] = y_predictor.decompress_filtered(y[i], last_x), then
    // x[i] = x_predictor.decompress_filtered(x[i], y[i]) and last_x = x[i].
    static void decompress_stereo_run(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y, int32_t* x,
                                      int32_t count, int32_t& last_x);

    const FilterChain& stages() const { return stages_; }
    const int32_t* coefficients_a() const { return taps_.coefficients_a; }
    const int32_t* coefficients_b() const { return taps_.coefficients_b; }

private:
    static constexpr int32_t kWindow = 512;
    static constexpr int32_t kHistory = 8;

    inline void roll();
    // Calls that fit in the window before the next roll.
    int32_t room() const { return kWindow - count_; }
    // Moves the cursor on by steps calls, which fit in the window.
    inline void advance(int32_t steps);
    // Moves the cursor on by steps calls of any number, rolling where the
    // calls themselves would have rolled; the entries are left to the caller.
    void skip(int32_t steps);

    // What a run held in vector registers takes over at its start and hands
    // back at its end: the newest four values of both histories (newest
    // first; the signs stored beside them follow from them), the weights and
    // the last values.
    struct RunState {
        int32_t a[4];
        int32_t b[4];
        int32_t coefficients_a[4];
        int32_t coefficients_b[5];
        int32_t last_a;
        int32_t last_b;
        int32_t last_output;
    };
    RunState run_state() const;
    // Leaves the predictor as steps calls of decompress_filtered that end in
    // state leave it.
    void finish_run(const RunState& state, int32_t steps);

    // decompress_filtered_run and decompress_stereo_run in the registers of
    // Lanes: built from a RunState, it runs Taps::decompress (decompress) and
    // gives its RunState back (state). Instantiated in the file of each form.
    template <class Lanes>
    void run_filtered_in(int32_t* values, int32_t count);
    template <class Lanes>
    static void run_stereo_in(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y, int32_t* x,
                              int32_t count, int32_t& last_x);

    // The forms of Lanes: SSE2 registers on x86-64 (defined with its runs);
    // one 256-bit register per history, A side in the low half and B side in
    // the high half, for processors with AVX2, and NEON registers, one per
    // side (each defined with its runs, in the one file built for its
    // instruction set).
    struct Lanes;
    struct WideLanes;
    struct NeonLanes;
    static void decompress_stereo_run_avx2(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                           int32_t* x, int32_t count, int32_t& last_x);
    void decompress_filtered_run_avx2(int32_t* values, int32_t count);
    static void decompress_stereo_run_neon(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                           int32_t* x, int32_t count, int32_t& last_x);
    void decompress_filtered_run_neon(int32_t* values, int32_t count);
    // The runs one call of Taps::decompress at a time, as any processor runs
    // them.
    static void decompress_stereo_run_portable(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                               int32_t* x, int32_t count, int32_t& last_x);
    void decompress_filtered_run_portable(int32_t* values, int32_t count);

    // The four histories of one position side by side: they always move and
    // roll together, so one window with one cursor serves all of them.
    struct HistoryEntry {
        int32_t a;       // A-side value
        int32_t b;       // B-side value
        int32_t sign_a;  // negated sign of a
        int32_t sign_b;  // negated sign of b
    };

    // The state besides the histories. A run of calls copies it into a
    // local, which the compiler keeps in registers as far as they go, and
    // back once at the end.
    struct Taps {
        // Four and five weights, each row padded to eight (zero), the width
        // that coefficients_a and coefficients_b give.
        int32_t coefficients_a[8];
        int32_t coefficients_b[8];
        int32_t last_a;
        int32_t last_b;
        int32_t last_output;

        void reset();
        // One call with the cursor at h.
        inline int32_t decompress(HistoryEntry* __restrict h, int32_t a, int32_t b);
    };

    FilterChain stages_;
    // The runs take the AVX2 form: the tier asks for AVX2 or more and the
    // processor has it.
    bool wide_runs_ = false;
    // The runs take the NEON form: the tier is NEON and the processor has it.
    bool neon_runs_ = false;
    Taps taps_;
    HistoryWindow<HistoryEntry> history_;
    int32_t count_ = 0;
};

inline void Predictor3950::roll() {
    history_.roll();
    count_ = 0;
}

inline void Predictor3950::advance(int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) history_.advance();
    count_ += steps;
}

template <class Lanes>
void Predictor3950::run_filtered_in(int32_t* values, int32_t count) {
    Lanes lanes(run_state());
    for (int32_t i = 0; i < count; ++i) values[i] = lanes.decompress(values[i], 0);
    finish_run(lanes.state(), count);
}

template <class Lanes>
void Predictor3950::run_stereo_in(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y, int32_t* x,
                                  int32_t count, int32_t& last_x) {
    Lanes ly(y_predictor.run_state());
    Lanes lx(x_predictor.run_state());
    int32_t previous_x = last_x;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t yi = ly.decompress(y[i], previous_x);
        previous_x = lx.decompress(x[i], yi);
        y[i] = yi;
        x[i] = previous_x;
    }
    last_x = previous_x;
    y_predictor.finish_run(ly.state(), count);
    x_predictor.finish_run(lx.state(), count);
}

inline int32_t Predictor3950::decompress_sample(int32_t a, int32_t b) {
    return decompress_filtered(stages_.decompress(a), b);
}

inline int32_t Predictor3950::decompress_filtered(int32_t a, int32_t b) {
    if (count_ == kWindow) roll();
    const int32_t out = taps_.decompress(history_.cursor(), a, b);
    advance(1);
    return out;
}

inline int32_t Predictor3950::Taps::decompress(HistoryEntry* __restrict h, int32_t a, int32_t b) {
    // The entry at the cursor holds the previous output, the entries before
    // it the successive differences of the outputs.
    const int32_t a0 = last_a;
    const int32_t a1 = wrap_sub(a0, h[-1].a);
    const int32_t a2 = h[-2].a;
    const int32_t a3 = h[-3].a;
    h[0].a = a0;
    h[-1].a = a1;
    const int32_t b0 = wrap_sub(b, decay31(last_b));
    last_b = b;
    const int32_t b1 = wrap_sub(b0, h[-1].b);
    const int32_t b2 = h[-2].b;
    const int32_t b3 = h[-3].b;
    const int32_t b4 = h[-4].b;
    h[0].b = b0;
    h[-1].b = b1;

    int32_t* ca = coefficients_a;
    int32_t* cb = coefficients_b;
    const int32_t prediction_a = wrap_add(wrap_add(wrap_mul(a0, ca[0]), wrap_mul(a1, ca[1])),
                                          wrap_add(wrap_mul(a2, ca[2]), wrap_mul(a3, ca[3])));
    const int32_t prediction_b = wrap_add(wrap_add(wrap_add(wrap_mul(b0, cb[0]), wrap_mul(b1, cb[1])),
                                                   wrap_add(wrap_mul(b2, cb[2]), wrap_mul(b3, cb[3]))),
                                          wrap_mul(b4, cb[4]));
    const int32_t out = wrap_add(a, wrap_add(prediction_a, prediction_b >> 1) >> 10);

    // Older sign entries were stored by earlier calls for the same values.
    const int32_t sign_a0 = negated_sign(a0);
    const int32_t sign_a1 = negated_sign(a1);
    const int32_t sign_b0 = negated_sign(b0);
    const int32_t sign_b1 = negated_sign(b1);
    h[0].sign_a = sign_a0;
    h[-1].sign_a = sign_a1;
    h[0].sign_b = sign_b0;
    h[-1].sign_b = sign_b1;

    // The stored signs are negated, so a positive a moves every weight toward
    // the sign of its input. Scaling by the sign of a avoids a branch on the
    // audio.
    const int32_t direction = static_cast<int32_t>(a > 0) - static_cast<int32_t>(a < 0);
    ca[0] = wrap_sub(ca[0], sign_a0 * direction);
    ca[1] = wrap_sub(ca[1], sign_a1 * direction);
    ca[2] = wrap_sub(ca[2], h[-2].sign_a * direction);
    ca[3] = wrap_sub(ca[3], h[-3].sign_a * direction);
    cb[0] = wrap_sub(cb[0], sign_b0 * direction);
    cb[1] = wrap_sub(cb[1], sign_b1 * direction);
    cb[2] = wrap_sub(cb[2], h[-2].sign_b * direction);
    cb[3] = wrap_sub(cb[3], h[-3].sign_b * direction);
    cb[4] = wrap_sub(cb[4], h[-4].sign_b * direction);

    last_a = out;
    last_output = wrap_add(out, decay31(last_output));
    return last_output;
}

}  // namespace noxa_ape
