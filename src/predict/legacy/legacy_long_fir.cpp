#include "legacy_long_fir.h"

#include <cstring>

#include "legacy_arith.h"
#include "legacy_cascade.h"
#include "legacy_filters.h"

namespace noxa_ape {

using namespace legacy;

namespace {

constexpr int32_t max_taps = 256;

// The FIR only ever reads the latest `taps` history values, so the 16-bit
// history lives in a fixed window that slides back when full instead of in
// two arrays as long as the frame: no heap memory, nothing that can fail, and
// the same values read.
constexpr int32_t window_slack = 1024;

class SlidingHistory {
public:
    explicit SlidingHistory(int32_t taps) : taps_(taps), pos_(0) {}

    void push(int32_t value) {
        if (pos_ == taps_ + window_slack) slide();
        values_[pos_] = static_cast<int16_t>(value);
        signs_[pos_] = value < 0 ? 1 : -1;
        ++pos_;
    }

    // The latest `taps` entries, oldest first.
    const int16_t* values() const { return values_ + pos_ - taps_; }
    const int16_t* signs() const { return signs_ + pos_ - taps_; }

private:
    void slide() {
        std::memmove(values_, values_ + pos_ - taps_, static_cast<size_t>(taps_) * sizeof(int16_t));
        std::memmove(signs_, signs_ + pos_ - taps_, static_cast<size_t>(taps_) * sizeof(int16_t));
        pos_ = taps_;
    }

    int32_t taps_;
    int32_t pos_;
    int16_t values_[max_taps + window_slack];
    int16_t signs_[max_taps + window_slack];
};

// Eight-weight stage of version 3830 and later, run before the long FIR. Its
// history takes two slots per sample: the incoming value and the newest
// weight after adaptation.
class PreStage {
public:
    int32_t step(int32_t z) {
        uint32_t p = 0;
        for (int i = 0; i < 8; ++i) p += static_cast<uint32_t>(c_[i]) * static_cast<uint32_t>(h_[i]);
        if (z != 0) {
            const int32_t dir = z > 0 ? 1 : -1;
            for (int i = 0; i < 8; ++i) c_[i] = add(c_[i], h_[i] < 0 ? dir : -dir);
        }
        for (int i = 7; i >= 2; --i) h_[i] = h_[i - 2];
        h_[1] = z;
        h_[0] = c_[7];
        return sub(z, static_cast<int32_t>(p) >> 9);
    }

private:
    int32_t c_[8] = {};
    int32_t h_[8] = {};
};

}  // namespace

void apply_long_fir_filter(int32_t* input, int32_t* output, int32_t count, int32_t version,
                           const FilterKernels& kernels) {
    int32_t* x = input;
    int32_t* y = output;
    const bool wide = version >= 3830;
    const int32_t taps = wide ? 256 : 128;
    const int shift1 = wide ? 12 : 11;
    const int shift2 = wide ? 11 : 10;
    if (count < taps + 6) {
        copy_values(x, y, count);
        return;
    }

    Cascade cascade(x[taps - 1], x[taps - 2], x[taps - 3]);
    integrate(x, y, taps);
    SlidingHistory history(taps);
    for (int32_t j = 0; j < taps; ++j) history.push(x[j]);
    alignas(kCoefficientAlignment) int16_t coefficients[max_taps] = {};
    PreStage pre;

    for (int32_t k = taps; k < count; ++k) {
        if (wide) x[k] = pre.step(x[k]);
        const int32_t v = x[k];
        const int32_t dot = kernels.dot_adapt(history.values(), history.signs(), coefficients, taps, v);
        const int32_t w = sub(v, dot >> shift1);
        x[k] = w;
        history.push(w);
        y[k] = leaky_sum(cascade.step(w, shift2), y[k - 1]);
    }
}

void Level4000Filter3800::apply_level4000(int32_t* input, int32_t* output, int32_t count, int32_t version) const {
    apply_long_fir_filter(input, output, count, version, active_kernels());
}

}  // namespace noxa_ape
