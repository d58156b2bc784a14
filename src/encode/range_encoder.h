#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "entropy/range_tables.h"

namespace noxa_ape {

// Adaptation state of one channel's residual stream, as the range decoder
// keeps it: k (bits of the low part) and the running sum that drives it.
struct RangeState {
    uint32_t k = 10;
    uint32_t k_sum = 16384;
};

// The range coder of version 3900 and later in the compressing direction,
// for both value codings (a divisor from the running sum from 3990 on, a
// frequency-coded high part and k low bits before, with the split of long
// low parts from 3910). A frame is
//   begin_frame(out); encode_value(...) for every residual; finish_frame();
// which appends the frame's coded bytes to out in stream order (the order
// in which the decoder consumes them: the bytes of each stored 32-bit word
// from its most significant down). It ends exactly where the decoder's
// finish_frame leaves its read position, so the next frame's raw words
// follow at once.
//
// The residuals that predictors produce from 8 to 24-bit PCM lie far inside
// what the coding can hold (-(2^30 - 1) to 2^30); representable() says so
// for callers with other values.
class RangeEncoder {
public:
    explicit RangeEncoder(int32_t version);

    static bool representable(int32_t residual) { return residual >= -((1 << 30) - 1) && residual <= (1 << 30); }

    void begin_frame(std::vector<uint8_t>* out);
    inline void encode_value(int32_t residual, RangeState& state);
    void finish_frame();

    // False once a value could not be coded: a raw part wider than the
    // current range can carry, which only the 3900 to 3909 coding of values
    // of 2^24 and more meets. The frame's bytes then do not decode to it.
    bool all_coded() const { return all_coded_; }

    // Bytes at the end of a frame's coded data that the next frame's raw
    // words supply (2 for versions 3950 and below, else 0): whatever follows
    // decodes correctly there.
    static uint32_t overlap_bytes(int32_t version) { return version <= 3950 ? 2u : 0u; }

private:
    static constexpr uint32_t kBottom = 1u << 23;

    inline void normalise();
    inline void add(uint64_t amount);
    void carry_into_settled();
    inline void encode_symbol(const RangeModel& model, uint32_t symbol);
    inline void encode_shifted(uint32_t shift, uint32_t value);
    inline void encode_divided(uint32_t divisor, uint32_t value);
    inline void encode_divisor_coded(uint32_t v, uint32_t k_sum);
    void encode_k_coded(uint32_t v, uint32_t k);
    void encode_low_part(uint32_t bits, uint32_t value);

    int32_t version_;
    std::vector<uint8_t>* out_ = nullptr;
    // The interval's bottom, doubled: the decoder's low register sees the
    // coded bytes one bit late (the last bit of a byte is the first bit of
    // the next window), so in byte terms the bottom is 2 x low. The bytes
    // above the last 32 bits are settled in out_ (a carry may still ripple
    // into them); tail_ holds the last 32 bits plus a carry in bit 32.
    uint64_t tail_ = 0;
    uint32_t range_ = 0;
    // Where this frame's coded bytes begin in out_: a carry never passes it.
    size_t frame_start_ = 0;
    bool all_coded_ = true;
};

// The code of a residual: 1, -1, 2, -2 ... become 1, 2, 3, 4 ...
inline uint32_t fold_residual(int32_t residual) {
    const uint32_t r = static_cast<uint32_t>(residual);
    return residual > 0 ? 2u * r - 1u : 0u - 2u * r;
}

// The decoder's adaptation of k and its running sum to a coded value.
inline void adapt_range_state(RangeState& s, uint32_t v, bool track_k) {
    const int32_t half = static_cast<int32_t>(v + 1u) / 2;
    s.k_sum = s.k_sum + static_cast<uint32_t>(half) - ((s.k_sum + 16u) >> 5);
    if (!track_k) return;
    const uint32_t lower = s.k == 0 ? 0u : 1u << (s.k + 4);
    if (s.k_sum < lower) {
        --s.k;
    } else if (s.k < 27 && s.k_sum >= (1u << (s.k + 5))) {
        ++s.k;
    }
}

inline void RangeEncoder::normalise() {
    while (range_ <= kBottom) {
        out_->push_back(static_cast<uint8_t>(tail_ >> 24));
        tail_ = (tail_ << 8) & 0xFFFFFFFFu;
        range_ <<= 8;
    }
}

inline void RangeEncoder::add(uint64_t amount) {
    tail_ += 2 * amount;
    if (tail_ >> 32) carry_into_settled();
}

inline void RangeEncoder::encode_symbol(const RangeModel& model, uint32_t symbol) {
    normalise();
    const uint32_t unit = range_ >> 16;
    add(uint64_t{unit} * model.cum[symbol]);
    range_ = unit * model.freq[symbol];
}

inline void RangeEncoder::encode_shifted(uint32_t shift, uint32_t value) {
    normalise();
    const uint32_t unit = range_ >> shift;
    all_coded_ = all_coded_ && unit != 0 && (value >> shift) == 0;
    add(uint64_t{unit} * value);
    range_ = unit;
}

inline void RangeEncoder::encode_divided(uint32_t divisor, uint32_t value) {
    normalise();
    const uint32_t unit = range_ / divisor;
    add(uint64_t{unit} * value);
    range_ = unit;
}

inline void RangeEncoder::encode_divisor_coded(uint32_t v, uint32_t k_sum) {
    const uint32_t divisor = k_sum >= 64 ? k_sum >> 5 : 1u;
    const uint32_t overflow = v / divisor;
    const uint32_t base = v - overflow * divisor;
    if (overflow >= 63) {
        encode_symbol(kModelA, 63);
        encode_shifted(16, overflow >> 16);
        encode_shifted(16, overflow & 0xFFFFu);
    } else {
        encode_symbol(kModelA, overflow);
    }
    if (divisor >= 65536) {
        uint32_t bits = 0;
        while ((divisor >> bits) != 0) ++bits;
        const uint32_t shift = bits - 16;
        encode_divided((divisor >> shift) + 1, base >> shift);
        encode_shifted(shift, base & ((1u << shift) - 1u));
    } else {
        encode_divided(divisor, base);
    }
}

inline void RangeEncoder::encode_value(int32_t residual, RangeState& state) {
    const uint32_t v = fold_residual(residual);
    if (version_ >= 3990) {
        encode_divisor_coded(v, state.k_sum);
        adapt_range_state(state, v, false);
    } else {
        encode_k_coded(v, state.k);
        adapt_range_state(state, v, true);
    }
}

}  // namespace noxa_ape
