#pragma once
#include <cstdint>

#include "entropy/bit_reader.h"
#include "entropy/range_symbol_search.h"
#include "entropy/reciprocal_division.h"
#include "entropy/signed_code.h"

// For the per-value steps, which a decoding loop must inline whole so that
// the coder's registers stay in registers: compilers judge them too large to
// inline on their own.
#if defined(__GNUC__)
#define NOXA_APE_INLINE_VALUE __attribute__((always_inline)) inline
#else
#define NOXA_APE_INLINE_VALUE inline
#endif

namespace noxa_ape {

// Range decoder for files of version 3900 and later. Every channel's
// residuals of a frame share one coded byte stream; each value is decoded
// with the adaptation state of its channel. Files of 3990 and later code a
// value against a divisor taken from the running sum, older ones as a
// frequency-coded high part and k raw low bits.
//
// The frame decoder holds this type and calls decode_residual directly, so
// the per-value work is inlined into its loop.
class RangeBitReader final : public BitReader {
public:
    static constexpr int32_t kBufferBytes = 16384;

    RangeBitReader(ByteSource* source, int32_t version, int64_t data_end);
    ~RangeBitReader() override;

    void decode_array(int32_t* values, int32_t count, int32_t frame_bytes) override;
    uint32_t decode_typed(int32_t type, int32_t parameter) override;
    int32_t decode_value(KState& state) override;
    void reset_state(KState& state) override;
    void start_frame() override;
    void finish_frame() override;

    inline int32_t decode_residual(KState& state);

    // decode_residual for a version known to the caller: DivisorCoded for
    // 3990 and later. TrackK false leaves state.k alone, which no value of
    // those versions reads (their divisor comes from k_sum alone); the frame
    // decoder's loops use that, callers that look at k keep the default.
    template <bool DivisorCoded, bool TrackK = true>
    inline int32_t decode_residual_as(KState& state);

    // The residuals of n blocks in stream order, with TrackK false: one
    // value per block into first, or with second_state a value into first
    // and then one into second per block. The coder stays in registers from
    // one value to the next, where decode_residual_as called in a loop must
    // store it and load it back around every value (the caller's stores may
    // alias the reader).
    template <bool DivisorCoded>
    inline void decode_residuals_as(int32_t n, KState& first_state, int32_t* first, KState* second_state,
                                    int32_t* second);

    uint32_t refill_threshold() const { return refill_threshold_; }

private:
    static constexpr uint32_t kBottom = 1u << 23;

    // The coder's registers for the decoding of one value. decode_residual_as
    // copies them out of the reader and back: as members they would be
    // stored and reloaded around every read of the buffer, whose words the
    // compiler must assume may alias them.
    struct Coder {
        uint32_t low;
        uint32_t range;
        uint32_t code_byte;
        uint32_t bit_index;
        const uint32_t* words;
        // At most 2^64 / range (0 where nothing better is known), kept where
        // targets multiply to 128 bits: it gives the symbol search its
        // estimate, and the divisor coding its quotient, without a division
        // on the path from one value to the next.
        uint64_t inverse;

        NOXA_APE_INLINE_VALUE uint32_t next_byte() {
            // The coded stream is byte aligned (start_frame aligns it), and
            // each word is read from its high byte down, so on a
            // little-endian machine the next byte sits at byte address
            // position ^ 3 of the buffer.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            const uint32_t byte = reinterpret_cast<const uint8_t*>(words)[(bit_index >> 3) ^ 3u];
            bit_index += 8;
            return byte;
#else
            // The mask only keeps a misaligned position from shifting
            // negatively.
            const uint32_t word = words[bit_index >> 5];
            const uint32_t shift = (24u - (bit_index & 31u)) & 31u;
            bit_index += 8;
            return (word >> shift) & 0xFFu;
#endif
        }

        NOXA_APE_INLINE_VALUE void normalise() {
            while (range <= kBottom) {
                code_byte = (code_byte << 8) | next_byte();
                low = (low << 8) | ((code_byte >> 1) & 0xFFu);
                range <<= 8;
                inverse >>= 8;
            }
        }

        // Takes a value that was coded with the range narrowed by 2^shift.
        // A shift that empties the range can only come from damaged data;
        // the narrowest possible interval stands in for it so nothing
        // divides by 0 and later normalisation still terminates.
        NOXA_APE_INLINE_VALUE uint32_t raw(uint32_t shift) {
            normalise();
            // inverse < 2^41 here: shifted up by at most 22 it stays below
            // 2^64 / range, beyond that it is given up.
            inverse = shift <= 22u ? inverse << shift : 0u;
            range >>= shift;
            if (range == 0) range = 1;
            const uint32_t v = low / range;
            low -= v * range;
            return v;
        }

        // Takes a value that was coded with the range divided by a divisor.
        // The divisor follows from the running sum, so its reciprocal is
        // worked out when the value's decoding starts, and dividing the range
        // by it here is a multiply.
        NOXA_APE_INLINE_VALUE uint32_t raw_divided(const ExactReciprocal& divisor) {
            normalise();
            inverse = 0;
            range = divisor.quotient(range);
            const uint32_t v = low / range;
            low -= v * range;
            return v;
        }

        // raw_divided(ExactReciprocal(d)) for d at most 2^16. With q the
        // divided range, 2^64 d / range is at most
        // 2^64 / q, so inverse d is q's inverse and estimates low / q from
        // below by a multiply; the remainder checks the estimate and steps it
        // up by one where needed, which makes it exact. A division is left
        // only for an estimate that misses by more (rare, and any estimate
        // from below is safe).
        NOXA_APE_INLINE_VALUE uint32_t raw_divided_after_symbol(const ExactReciprocal& divisor, uint32_t d) {
            if constexpr (!ExactReciprocal::kAvailable) {
                return raw_divided(divisor);
            } else {
                normalise();
                range = divisor.quotient(range);
                // inverse < 2^64 / 2^23 and d <= 2^16: no overflow.
                inverse *= d;
                uint32_t v = wide_high(inverse, low);
                uint32_t rest = low - v * range;
                if (rest >= range) {
                    ++v;
                    rest -= range;
                }
                if (rest >= range) {
                    v = low / range;
                    rest = low - v * range;
                }
                low = rest;
                return v;
            }
        }

        // Decodes one symbol of the 64-symbol model.
        // Where the target keeps inverse, the symbol search starts from the
        // estimate it gives (inverse / 2^16 is at most 2^32 / unit), and the
        // division for the unit's reciprocal, which only the inverse of the
        // new range needs, runs beside the search instead of before it. An
        // inverse of 0 (the first value of a run) makes the search start at
        // symbol 0: slower, never wrong.
        NOXA_APE_INLINE_VALUE uint32_t decode_symbol(const RangeModel& model) {
            normalise();
            range >>= 16;  // at least 2^7 after normalising
            const QuotientEstimate per_unit(range);
            const uint32_t estimate = ExactReciprocal::kAvailable ? static_cast<uint32_t>(inverse >> 16) : per_unit.m;
            const RangeSymbol s = find_range_symbol(model, low, range, estimate);
            low -= range * s.cum;
            range *= s.freq;
            // (2^32 - 1)^2 / (unit freq) < 2^64 / range.
            inverse = ExactReciprocal::kAvailable ? uint64_t{per_unit.m} * s.inverse_freq : 0u;
            return s.sym;
        }

        NOXA_APE_INLINE_VALUE uint32_t decode_divisor_value(uint32_t k_sum);
        NOXA_APE_INLINE_VALUE uint32_t decode_k_value(uint32_t k, int32_t version);
    };

    Coder coder() const { return Coder{low_, range_, code_byte_, bit_index_, buffer_.get(), inverse_}; }
    void keep(const Coder& c) {
        low_ = c.low;
        range_ = c.range;
        inverse_ = c.inverse;
        code_byte_ = c.code_byte;
        bit_index_ = c.bit_index;
    }

    void refill_for_value();
    template <bool DivisorCoded, bool TrackK>
    NOXA_APE_INLINE_VALUE int32_t next_residual(Coder& c, KState& state);

    uint32_t low_ = 0;
    uint32_t range_ = 128;
    uint64_t inverse_ = 0;  // Coder::inverse between values
    uint32_t code_byte_ = 0;
    uint32_t refill_threshold_ = 0;
};

NOXA_APE_INLINE_VALUE uint32_t RangeBitReader::Coder::decode_divisor_value(uint32_t k_sum) {
    const uint32_t divisor = k_sum >= 64u ? (k_sum >> 5) : 1u;
    // A divisor above 16 bits codes the base in two parts: the high part
    // against the divisor's top 16 bits plus one, then shift raw bits.
    const uint32_t shift = divisor >= 65536u ? 16u - static_cast<uint32_t>(__builtin_clz(divisor)) : 0u;
    const uint32_t first = (divisor >> shift) + (shift != 0u ? 1u : 0u);
    const ExactReciprocal first_divisor(first);
    const uint32_t sym = decode_symbol(kModelA);
    uint32_t overflow = sym;
    if (sym == 63) {
        const uint32_t hi = raw(16);
        const uint32_t lo = raw(16);
        overflow = (hi << 16) | lo;
    }
    uint32_t base = raw_divided_after_symbol(first_divisor, first);
    if (shift != 0u) {
        const uint32_t base_lo = raw(shift);
        base = (base << shift) + base_lo;
    }
    return overflow * divisor + base;
}

NOXA_APE_INLINE_VALUE uint32_t RangeBitReader::Coder::decode_k_value(uint32_t k, int32_t version) {
    const uint32_t sym = decode_symbol(kModelB);
    uint32_t kk;
    uint32_t overflow;
    if (sym == 63) {
        // Five bits give at most 31, unless damaged data has left low above
        // range; the bound keeps every shift below 32.
        kk = raw(5);
        if (kk > 31) kk = 31;
        overflow = 0;
    } else {
        kk = k > 0 ? k - 1 : 0;
        overflow = sym;
    }
    uint32_t base;
    if (kk <= 16 || version <= 3909) {
        base = raw(kk);
    } else {
        const uint32_t lo = raw(16);
        const uint32_t hi = raw(kk - 16);
        base = (hi << 16) | lo;
    }
    return base + (overflow << kk);
}

template <bool DivisorCoded, bool TrackK>
NOXA_APE_INLINE_VALUE int32_t RangeBitReader::next_residual(Coder& c, KState& state) {
    if (c.bit_index > refill_threshold_) {
        keep(c);
        refill_for_value();
        c = coder();
    }
    // k never leaves 0..27 here, whatever the caller's state held.
    uint32_t k = state.k <= kMaxK ? state.k : kMaxK;
    const uint32_t v = DivisorCoded ? c.decode_divisor_value(state.k_sum) : c.decode_k_value(k, version_);

    const int32_t half = static_cast<int32_t>(v + 1u) / 2;
    state.k_sum = state.k_sum + static_cast<uint32_t>(half) - ((state.k_sum + 16u) >> 5);
    if (TrackK || !DivisorCoded) {
        if (state.k_sum < kKBound[k]) {
            --k;
        } else if (k < kMaxK && state.k_sum >= kKBound[k + 1]) {
            ++k;
        }
        state.k = k;
    }
    return signed_code_value(v);
}

template <bool DivisorCoded, bool TrackK>
inline int32_t RangeBitReader::decode_residual_as(KState& state) {
    Coder c = coder();
    const int32_t value = next_residual<DivisorCoded, TrackK>(c, state);
    keep(c);
    return value;
}

template <bool DivisorCoded>
inline void RangeBitReader::decode_residuals_as(int32_t n, KState& first_state, int32_t* first, KState* second_state,
                                                int32_t* second) {
    Coder c = coder();
    KState a = first_state;
    if (second_state == nullptr) {
        for (int32_t i = 0; i < n; ++i) first[i] = next_residual<DivisorCoded, false>(c, a);
    } else {
        KState b = *second_state;
        for (int32_t i = 0; i < n; ++i) {
            first[i] = next_residual<DivisorCoded, false>(c, a);
            second[i] = next_residual<DivisorCoded, false>(c, b);
        }
        *second_state = b;
    }
    first_state = a;
    keep(c);
}

inline int32_t RangeBitReader::decode_residual(KState& state) {
    return version_ >= 3990 ? decode_residual_as<true>(state) : decode_residual_as<false>(state);
}

}  // namespace noxa_ape
