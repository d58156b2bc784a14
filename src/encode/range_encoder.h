#pragma once
#include <cstddef>
#include <cstdint>

#include "encode/byte_buffer.h"
#include "entropy/range_tables.h"

// For the per-value steps, which the coding loop must inline whole so that
// the coder's registers stay in registers.
#if defined(__GNUC__)
#define NOXA_APE_ENCODE_INLINE __attribute__((always_inline)) inline
#else
#define NOXA_APE_ENCODE_INLINE inline
#endif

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
//   begin_frame(out); encode_run(...) or encode_value(...); finish_frame();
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

    // out should hold three bytes already (a frame's check word, say), which
    // the coder writes again unchanged; a shorter buffer gets zeros first.
    void begin_frame(ByteBuffer* out);
    // The residuals of n blocks of one stream (second null) or of two in
    // turn, first[i] then second[i], each with its own state.
    void encode_run(const int32_t* first, RangeState& first_state, const int32_t* second, RangeState* second_state,
                    int32_t n);
    // One residual at a time. Unlike a run, it keeps k of the divisor
    // coding too, which the decoder keeps and no value of it reads.
    void encode_value(int32_t residual, RangeState& state);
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
    struct Coder;
    template <bool DivisorCoded, bool TrackK>
    void encode_run_as(const int32_t* first, RangeState& first_state, const int32_t* second, RangeState* second_state,
                       int32_t n);

    int32_t version_;
    ByteBuffer* out_ = nullptr;
    // The interval's bottom, doubled: the decoder's low register sees the
    // coded bytes one bit late (the last bit of a byte is the first bit of
    // the next window), so in byte terms the bottom is 2 x low. Its last 32
    // bits, and the four bytes before them (see Coder), are held here; the
    // bytes before those are in out_.
    uint64_t bottom_ = 0;
    uint32_t range_ = 0;
    // Where this frame's coded bytes begin in out_: a carry never passes it.
    size_t frame_start_ = 0;
    // Where the held bytes go in out_: three bytes before the frame's at
    // first.
    size_t write_at_ = 0;
    bool all_coded_ = true;
};

// The code of a residual: 1, -1, 2, -2 ... become 1, 2, 3, 4 ..., that is
// the usual zigzag of the negated residual, without a branch on its sign.
NOXA_APE_ENCODE_INLINE uint32_t fold_residual(int32_t residual) {
    const uint32_t negated = 0u - static_cast<uint32_t>(residual);
    return (negated << 1) ^ (0u - (negated >> 31));
}

// The decoder's adaptation of k and its running sum to a coded value.
NOXA_APE_ENCODE_INLINE void adapt_range_state(RangeState& s, uint32_t v, bool track_k) {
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

}  // namespace noxa_ape
