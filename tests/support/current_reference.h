/*
 * Entropy decoding, adaptive filtering and prediction are separate pieces that a caller chains:
 * ReferenceRangeDecoder turns stream bits into residuals, reference_stages builds the filters of a
 * level, and Reference3950 or Reference3930 runs a residual through them and then through its own
 * predictor. start_frame has to come before decode_value and finish_frame, since the normalising
 * loops need a nonzero range to end. Filters and predictors carry state from one sample to the
 * next, so values go in strictly in stream order.
 */
#pragma once
// Plain readings of the current-generation decoding rules (range decoder of
// versions 3900 and later, adaptive filter, both predictors), written apart
// from the decoder and from the fixture encoders so that tests can hold
// either against them. Slow on purpose: whole streams addressed bit by bit,
// unbounded histories, no kernels.
#include <cstdint>
#include <memory>
#include <vector>

#include "entropy/bit_reader.h"

namespace noxa_review {

using noxa_ape::KState;

// Frequencies of the two models: the listed head, then 1 for every further
// symbol up to 63.
inline std::vector<uint32_t> model_frequencies(bool divisor_coding) {
    // Each list with its padding adds up to 65536, the scale symbol divides the range by: 21
    // entries worth 65493 plus 43 ones, or 18 entries worth 65490 plus 46 ones. A changed entry
    // has to be balanced by another.
    std::vector<uint32_t> f = divisor_coding
                                  ? std::vector<uint32_t>{19578, 16582, 12257, 7906, 4576, 2366, 1170, 536, 261,
                                                          119,   65,    31,    19,   10,   6,    3,    3,   2}
                                  : std::vector<uint32_t>{14824, 13400, 11124, 8507, 6139, 4177, 2755,
                                                          1756,  1104,  677,   415,  248,  150,  89,
                                                          54,    31,    19,    11,   7,    4,    2};
    f.resize(64, 1u);
    return f;
}

// Plain decoder over the whole stream. Counts the paths it takes so the
// tests can insist that the interesting ones were reached.
class ReferenceRangeDecoder {
public:
    // The stream is held by reference and has to outlive the decoder. cum_[s] sums the frequencies
    // below s, so it has 65 entries.
    ReferenceRangeDecoder(const std::vector<uint8_t>& stream, int32_t version)
        : stream_(stream), version_(version), freq_(model_frequencies(version >= 3990)) {
        cum_.push_back(0);
        for (uint32_t f : freq_) cum_.push_back(cum_.back() + f);
    }

    // Bit i of the stream is bit 31 - (i mod 32) of little-endian word i / 32.
    uint32_t bit(uint64_t i) const {
        const uint64_t byte = (i / 32) * 4 + 3 - (i % 32) / 8;
        // Past the end the bits read as zero, so a short stream still gives values while position_
        // keeps counting.
        if (byte >= stream_.size()) return 0;
        return (stream_[byte] >> (7 - i % 8)) & 1u;
    }
    uint32_t read_bits(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t j = 0; j < n; ++j) v = (v << 1) | bit(position_++);
        return v;
    }

    // Moves to a whole byte, skips one, and takes the top 7 bits of the next as low_, which
    // matches a range of 128. The eighth bit waits in code_byte_ and becomes the top bit of the
    // byte that normalise shifts in next.
    void start_frame() {
        if (position_ % 8 != 0) position_ += 8 - position_ % 8;
        read_bits(8);
        code_byte_ = read_bits(8);
        low_ = code_byte_ >> 1;
        range_ = 128;
    }

    // Steps over the bytes a last normalise would take without reading them, so that position_
    // accounts for them.
    void finish_frame() {
        while (range_ <= 8388608u) {
            position_ += 8;
            range_ <<= 8;
        }
        if (version_ <= 3950) position_ -= 16;
    }

    // One signed residual; false when a division by zero would be needed,
    // which the rules leave open (only damaged data gets there).
    bool decode_value(KState& s, int32_t& result) {
        uint32_t v = 0;
        if (version_ >= 3990) {
            if (!divisor_value(s, v)) return false;
        } else {
            if (!k_value(s, v)) return false;
        }
        const int32_t half = static_cast<int32_t>(v + 1u) / 2;  // v + 1 wraps in 32 bits
        // k_sum loses about a thirty-second of itself and gains half the value: 1024 with v 100
        // becomes 1024 + 50 - 32 = 1042.
        s.k_sum = s.k_sum + static_cast<uint32_t>(half) - ((s.k_sum + 16u) >> 5);
        // k follows the sum by at most one step a value; k 6 covers sums from 1024 to 2047.
        // bound(0) is 0 and the sum is unsigned, so k never drops below zero.
        if (s.k_sum < bound(s.k)) {
            s.k -= 1;
        } else if (s.k < 27 && s.k_sum >= bound(s.k + 1)) {
            s.k += 1;
        }
        // Odd values are positive and even ones zero or negative: 0, 1, 2, 3, 4 give 0, 1, -1, 2,
        // -2.
        const int64_t shifted = static_cast<int64_t>(static_cast<int32_t>(v)) >> 1;
        result = static_cast<int32_t>(static_cast<uint32_t>((v & 1u) ? shifted + 1 : -shifted));
        return true;
    }

    uint64_t position() const { return position_; }
    int escapes = 0;
    int split_low_parts = 0;
    int whole_wide_low_parts = 0;
    int two_division_values = 0;

private:
    // k stays inside the 28 bounds; stepping past the last would need a sum
    // beyond 32 bits, which only damaged data gives.
    static uint32_t bound(uint32_t k) {
        if (k == 0) return 0u;
        return k <= 27 ? uint32_t(1) << (k + 4) : 0xFFFFFFFFu;
    }

    void normalise() {
        // Leaves range_ above 2^23, so dividing it by 65536 still gives at least 128. code_byte_
        // runs one bit ahead of low_, hence the shift by one.
        while (range_ <= 8388608u) {
            code_byte_ = (code_byte_ << 8) | read_bits(8);
            low_ = (low_ << 8) | ((code_byte_ >> 1) & 0xFFu);
            range_ <<= 8;
        }
    }
    // Shifts up to 23 cannot empty a normalised range; only a wider low part read whole can. After
    // a false, range_ is zero and start_frame has to run before anything else is decoded.
    bool raw(uint32_t shift, uint32_t& v) {
        normalise();
        range_ >>= shift;
        if (range_ == 0) return false;
        v = low_ / range_;
        low_ -= v * range_;
        return true;
    }
    uint32_t symbol() {
        normalise();
        range_ >>= 16;
        // The shift drops the low bits of the range, so f can reach 65536 or more; the search
        // limit then gives symbol 63 instead of running past the table.
        const uint32_t f = low_ / range_;
        uint32_t sym = 0;
        while (sym < 63 && !(f < cum_[sym + 1])) ++sym;
        low_ -= range_ * cum_[sym];
        range_ *= freq_[sym];
        return sym;
    }

    // The value is overflow times 2^kk plus kk raw bits, kk being one below k: k 10, symbol 2 and
    // low part 100 give 2 * 512 + 100 = 1124. Symbol 63 is an escape: five raw bits give kk itself
    // and overflow stays 0.
    bool k_value(const KState& s, uint32_t& v) {
        const uint32_t sym = symbol();
        uint32_t kk = 0;
        uint32_t overflow = 0;
        if (sym == 63) {
            if (!raw(5, kk) || kk > 31) return false;
            ++escapes;
        } else {
            kk = s.k > 0 ? s.k - 1 : 0;
            overflow = sym;
        }
        uint32_t base = 0;
        // After version 3909 a low part wider than 16 bits takes two reads, the lower 16 bits
        // first: kk 20 reads 16 bits, then 4.
        if (kk <= 16 || version_ <= 3909) {
            if (!raw(kk, base)) return false;
            if (kk > 16) ++whole_wide_low_parts;
        } else {
            uint32_t lo = 0;
            uint32_t hi = 0;
            if (!raw(16, lo) || !raw(kk - 16, hi)) return false;
            base = (hi << 16) | lo;
            ++split_low_parts;
        }
        v = base + (kk < 32 ? overflow << kk : 0u);
        return true;
    }

    // Scales by k_sum / 32 instead of a power of two: k_sum 3200 gives divisor 100, and symbol 2
    // with base 37 gives 237. Sums under 64 give 1, so the divisor is never zero. The escape sends
    // the upper half of overflow first, the opposite of k_value's split low part.
    bool divisor_value(const KState& s, uint32_t& v) {
        const uint32_t divisor = s.k_sum >= 64 ? s.k_sum >> 5 : 1u;
        const uint32_t sym = symbol();
        uint32_t overflow = sym;
        if (sym == 63) {
            uint32_t hi = 0;
            uint32_t lo = 0;
            if (!raw(16, hi) || !raw(16, lo)) return false;
            overflow = (hi << 16) | lo;
            ++escapes;
        }
        uint32_t base = 0;
        // A wide divisor is split so that each division keeps enough range. 100000 has 17 bits, so
        // shift is 1, a is 50001 and base is base_hi * 2 + base_lo. The 1 added to a covers the
        // remainder that the shift drops.
        if (divisor >= 65536) {
            uint32_t b = 0;
            while ((divisor >> b) != 0) ++b;
            const uint32_t shift = b - 16;
            const uint32_t a = divisor / (uint32_t(1) << shift) + 1;
            normalise();
            range_ = range_ / a;
            const uint32_t base_hi = low_ / range_;
            low_ -= base_hi * range_;
            normalise();
            range_ = range_ / (uint32_t(1) << shift);
            const uint32_t base_lo = low_ / range_;
            low_ -= base_lo * range_;
            base = base_hi * (uint32_t(1) << shift) + base_lo;
            ++two_division_values;
        } else {
            normalise();
            range_ = range_ / divisor;
            base = low_ / range_;
            low_ -= base * range_;
        }
        v = overflow * divisor + base;
        return true;
    }

    const std::vector<uint8_t>& stream_;
    int32_t version_;
    std::vector<uint32_t> freq_;
    std::vector<uint32_t> cum_;
    uint64_t position_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    uint32_t code_byte_ = 0;
};

inline int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int32_t add(int32_t a, int32_t b) { return wrap(int64_t{a} + b); }
inline int32_t sub(int32_t a, int32_t b) { return wrap(int64_t{a} - b); }
inline int32_t mul(int32_t a, int32_t b) { return wrap(int64_t{a} * b); }
// Keeps 31/32 of v, rounded down: 3200 gives 3100.
inline int32_t decay(int32_t v) { return mul(v, 31) >> 5; }

// inputs_ and adapt_ start with order zeros and grow by one entry a call, so the first calls find
// a full history. The order has to be at least 8, because decompress reaches back to c - 8.
class ReferenceFilter {
public:
    ReferenceFilter(int32_t order, int32_t shift, int32_t version)
        : order_(order),
          shift_(shift),
          step_rule_(version < 3980),
          coefficients_(size_t(order), 0),
          inputs_(size_t(order), 0),
          adapt_(size_t(order), 0) {}

    int32_t decompress(int32_t value) {
        const size_t c = inputs_.size();  // the cursor; the order entries before it are the past
        uint32_t dot = 0;
        for (int32_t j = 0; j < order_; ++j) {
            dot += static_cast<uint32_t>(int32_t{coefficients_[size_t(j)]} *
                                         int32_t{inputs_[c - size_t(order_) + size_t(j)]});
        }
        // Adaptation comes after the dot product, which needs the old weights, and follows the
        // sign of the incoming value, not of the output. Steps in adapt_ are opposed in sign to
        // past outputs, so a positive value raises the weights of positive past samples. Weights
        // wrap in 16 bits.
        for (int32_t j = 0; j < order_; ++j) {
            const int16_t step = adapt_[c - size_t(order_) + size_t(j)];
            int32_t updated = coefficients_[size_t(j)];
            if (value < 0) updated += step;
            if (value > 0) updated -= step;
            coefficients_[size_t(j)] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(updated)));
        }
        // Half of 2^shift_ is added to round the prediction: shift 11 adds 1024. The caller gets
        // the full output, while the history keeps it clamped to 16 bits.
        const int32_t output = add(value, add(static_cast<int32_t>(dot), int32_t{1} << (shift_ - 1)) >> shift_);
        inputs_.push_back(static_cast<int16_t>(output > 32767 ? 32767 : output < -32768 ? -32768 : output));
        int32_t step = 0;
        // Before version 3980 the step has one size and is halved at ages 4 and 8, going 4, 2, 1.
        if (step_rule_) {
            step = output == 0 ? 0 : output < 0 ? 4 : -4;
            adapt_.push_back(static_cast<int16_t>(step));
            halve(c - 4);
        } else {
            // The step depends on the magnitude against the running average: with an average of
            // 300, above 900 gives 32, above 400 gives 16, and other nonzero outputs 8. The
            // average moves only afterwards. Halving at ages 1, 2 and 8 takes 32 to 16, 8 and 4.
            const int32_t m = output < 0 ? sub(0, output) : output;
            const int32_t a = running_average_;
            if (m > mul(3, a)) {
                step = output < 0 ? 32 : -32;
            } else if (m > mul(4, a) / 3) {
                step = output < 0 ? 16 : -16;
            } else if (m > 0) {
                step = output < 0 ? 8 : -8;
            }
            adapt_.push_back(static_cast<int16_t>(step));
            running_average_ = add(a, sub(m, a) / 16);
            halve(c - 1);
            halve(c - 2);
        }
        halve(c - 8);
        return output;
    }

private:
    void halve(size_t i) { adapt_[i] = static_cast<int16_t>(adapt_[i] >> 1); }

    int32_t order_;
    int32_t shift_;
    bool step_rule_;
    int32_t running_average_ = 0;
    std::vector<int16_t> coefficients_;
    std::vector<int16_t> inputs_;
    std::vector<int16_t> adapt_;
};

// The stages of a level in creation order, and the version they adapt by.
inline std::vector<std::unique_ptr<ReferenceFilter>> reference_stages(int32_t level, int32_t version) {
    std::vector<std::unique_ptr<ReferenceFilter>> stages;
    auto add_stage = [&](int32_t order, int32_t shift, int32_t v) {
        stages.push_back(std::make_unique<ReferenceFilter>(order, shift, v));
    };
    if (level == 2000) add_stage(16, 11, version);
    if (level == 3000) add_stage(64, 11, version);
    if (level == 4000) {
        add_stage(256, 13, version);
        add_stage(32, 10, version);
    }
    // These stages get 3990 whatever the version, so they take the running-average steps.
    if (level == 5000) {
        add_stage(1280, 15, 3990);
        add_stage(256, 13, 3990);
        add_stage(16, 11, 3990);
    }
    return stages;
}

// Runs the stages against creation order: level 4000 goes through order 32 before order 256. With
// no stages the value passes unchanged.
inline int32_t run_stages(std::vector<std::unique_ptr<ReferenceFilter>>& stages, int32_t a) {
    for (size_t i = stages.size(); i-- > 0;) a = stages[i]->decompress(a);
    return a;
}

inline int32_t negated_sign(int32_t x) { return x == 0 ? 0 : x < 0 ? 1 : -1; }

// Predicts from its own past results and from a second input b, each with its own history and
// weights.
class Reference3950 {
public:
    Reference3950(int32_t level, int32_t version)
        : stages_(reference_stages(level, version)), ha_(9, 0), hb_(9, 0), sa_(9, 0), sb_(9, 0) {}

    int32_t decompress(int32_t a, int32_t b) {
        a = run_stages(stages_, a);
        const size_t c = ha_.size();  // cursor; 8 zero entries stand before the first one
        ha_.push_back(0);
        hb_.push_back(0);
        sa_.push_back(0);
        sb_.push_back(0);
        ha_[c] = last_a_;
        // The newest entry is a plain value and turns into a difference one call later: after
        // results 480 and 500 the last two entries are 500 and 20. hb_ does the same with t.
        ha_[c - 1] = sub(last_a_, ha_[c - 1]);
        const int32_t t = sub(b, decay(last_b_));
        last_b_ = b;
        hb_[c] = t;
        hb_[c - 1] = sub(t, hb_[c - 1]);
        int32_t pred_a = 0;
        for (size_t i = 0; i < 4; ++i) pred_a = add(pred_a, mul(ha_[c - i], ca_[i]));
        int32_t pred_b = 0;
        for (size_t i = 0; i < 5; ++i) pred_b = add(pred_b, mul(hb_[c - i], cb_[i]));
        const int32_t out = add(a, add(pred_a, pred_b >> 1) >> 10);
        sa_[c] = negated_sign(ha_[c]);
        // The entry at c - 1 has just become a difference, so its sign is taken again; older signs
        // stand.
        sa_[c - 1] = negated_sign(ha_[c - 1]);
        sb_[c] = negated_sign(hb_[c]);
        sb_[c - 1] = negated_sign(hb_[c - 1]);
        // The signs are negated, so a positive a raises the weight of a positive entry by one. A
        // zero entry or a zero a changes nothing.
        for (size_t i = 0; i < 4; ++i)
            ca_[i] = a > 0 ? sub(ca_[i], sa_[c - i]) : a < 0 ? add(ca_[i], sa_[c - i]) : ca_[i];
        for (size_t i = 0; i < 5; ++i)
            cb_[i] = a > 0 ? sub(cb_[i], sb_[c - i]) : a < 0 ? add(cb_[i], sb_[c - i]) : cb_[i];
        // The next prediction works on the result before the final filter, so that is what last_a_
        // keeps.
        last_a_ = out;
        last_output_ = add(out, decay(last_output_));
        return last_output_;
    }

    const int32_t* coefficients_a() const { return ca_; }
    const int32_t* coefficients_b() const { return cb_; }

private:
    std::vector<std::unique_ptr<ReferenceFilter>> stages_;
    std::vector<int32_t> ha_, hb_, sa_, sb_;
    int32_t ca_[4] = {360, 317, -109, 98};
    int32_t cb_[5] = {0, 0, 0, 0, 0};
    int32_t last_a_ = 0;
    int32_t last_b_ = 0;
    int32_t last_output_ = 0;
};

// Takes one input only; p_ holds plain results, and the differences are formed anew on each call.
class Reference3930 {
public:
    Reference3930(int32_t level, int32_t version) : stages_(reference_stages(level, version)), p_(8, 0) {}

    int32_t decompress(int32_t a) {
        a = run_stages(stages_, a);
        const size_t c = p_.size();
        const int32_t x1 = p_[c - 1], x2 = p_[c - 2], x3 = p_[c - 3], x4 = p_[c - 4];
        const int32_t d[4] = {x1, sub(x1, x2), sub(x2, x3), sub(x3, x4)};
        int32_t pred = 0;
        for (int i = 0; i < 4; ++i) pred = add(pred, mul(c_[i], d[i]));
        const int32_t p0 = add(a, pred >> 9);
        p_.push_back(p0);
        for (int i = 0; i < 4; ++i) {
            // A zero difference counts as positive, so its weight still moves, unlike in
            // Reference3950.
            const int32_t s = d[i] < 0 ? -1 : 1;
            if (a > 0) c_[i] = add(c_[i], s);
            if (a < 0) c_[i] = sub(c_[i], s);
        }
        last_output_ = add(p0, decay(last_output_));
        return last_output_;
    }

private:
    std::vector<std::unique_ptr<ReferenceFilter>> stages_;
    std::vector<int32_t> p_;
    int32_t c_[4] = {360, 317, -109, 98};
    int32_t last_output_ = 0;
};

}  // namespace noxa_review
