#include "predictor3950.h"

#include <algorithm>

namespace noxa_ape {

Predictor3950::Predictor3950(int32_t level, int32_t version) : Predictor3950(level, version, best_kernel_tier()) {}

Predictor3950::Predictor3950(int32_t level, int32_t version, KernelTier tier) : stages_(level, version, tier) {
    history_.create(kWindow, kHistory);
    flush();
}

int32_t Predictor3950::flush() {
    stages_.flush();
    taps_.reset();
    history_.flush();
    count_ = 0;
    return 0;
}

void Predictor3950::Taps::reset() {
    *this = Taps{};
    coefficients_a[0] = 360;
    coefficients_a[1] = 317;
    coefficients_a[2] = -109;
    coefficients_a[3] = 98;
}

void Predictor3950::decompress_filtered_run(int32_t* values, int32_t count) {
    Taps taps = taps_;
    for (int32_t done = 0; done < count;) {
        if (count_ == kWindow) roll();
        const int32_t n = std::min(count - done, room());
        HistoryEntry* h = history_.cursor();
        int32_t* v = values + done;
        for (int32_t i = 0; i < n; ++i) v[i] = taps.decompress(h + i, v[i], 0);
        advance(n);
        done += n;
    }
    taps_ = taps;
}

void Predictor3950::decompress_stereo_run(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                          int32_t* x, int32_t count, int32_t& last_x) {
    // Local copies: the two states cannot alias each other or the values.
    Taps ty = y_predictor.taps_;
    Taps tx = x_predictor.taps_;
    int32_t previous_x = last_x;
    for (int32_t done = 0; done < count;) {
        if (y_predictor.count_ == kWindow) y_predictor.roll();
        if (x_predictor.count_ == kWindow) x_predictor.roll();
        const int32_t n = std::min({count - done, y_predictor.room(), x_predictor.room()});
        HistoryEntry* hy = y_predictor.history_.cursor();
        HistoryEntry* hx = x_predictor.history_.cursor();
        int32_t* vy = y + done;
        int32_t* vx = x + done;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t yi = ty.decompress(hy + i, vy[i], previous_x);
            previous_x = tx.decompress(hx + i, vx[i], yi);
            vy[i] = yi;
            vx[i] = previous_x;
        }
        y_predictor.advance(n);
        x_predictor.advance(n);
        done += n;
    }
    last_x = previous_x;
    y_predictor.taps_ = ty;
    x_predictor.taps_ = tx;
}

}  // namespace noxa_ape
