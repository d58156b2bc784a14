#pragma once
#include <cstdint>

namespace noxa_ape {

// Division by a divisor that is known some steps before the number it
// divides: the reciprocal is worked out when the divisor is there, and the
// division itself becomes a multiply of a few cycles instead of a divide of
// ten or more on the path from one decoded value to the next.

// floor(n / d) or one less, for any 32-bit n and any d >= 1, from
// m = floor((2^32 - 1) / d). With m d = 2^32 - c, 1 <= c <= d, the product
// n m / 2^32 falls short of n / d by n c / (d 2^32) < 1, so its floor is the
// quotient or one below it. Exact results come from a check against the
// divisor (the range decoder's symbol search does that with its own bounds).
struct QuotientEstimate {
    uint32_t m;

    explicit QuotientEstimate(uint32_t d) : m(0xFFFFFFFFu / d) {}
    uint32_t of(uint32_t n) const { return static_cast<uint32_t>((uint64_t{n} * m) >> 32); }
};

#if defined(__SIZEOF_INT128__)
// The exact quotient floor(n / d) for any 32-bit n and any d >= 1, where
// the target multiplies 64 by 64 bits to 128 in one instruction. For d >= 2,
// m = ceil(2^64 / d): with m d = 2^64 + e, 0 <= e < d, the product n m / 2^64
// exceeds n / d by n e / (d 2^64) < 2^32 / 2^64 < 1 / d, never enough to
// reach the next integer, as n / d lies at least 1 / d below it. ceil(2^64 / d)
// does not fit 64 bits for d = 1, whose quotient is n itself.
// The high 64 bits of a b.
inline uint32_t wide_high(uint64_t a, uint32_t b) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

struct ExactReciprocal {
    static constexpr bool kAvailable = true;
    uint64_t m;
    uint32_t keep;  // all ones for d = 1: the quotient is n

    explicit ExactReciprocal(uint32_t d) : m(d > 1u ? ~uint64_t{0} / d + 1u : 0u), keep(d > 1u ? 0u : ~0u) {}
    uint32_t quotient(uint32_t n) const {
        // A branch rather than a select: d = 1 is rare and comes in runs,
        // and the select would add a step after the multiply.
        if (__builtin_expect(keep != 0u, 0)) return n;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(m) * n) >> 64);
    }
};
#else
// Without a wide multiply the plain division is the fast one.
inline uint32_t wide_high(uint64_t a, uint32_t b) {
    return static_cast<uint32_t>(((a >> 32) * b + (((a & 0xFFFFFFFFu) * b) >> 32)) >> 32);
}

struct ExactReciprocal {
    static constexpr bool kAvailable = false;
    uint32_t d;

    explicit ExactReciprocal(uint32_t divisor) : d(divisor) {}
    uint32_t quotient(uint32_t n) const { return n / d; }
};
#endif

}  // namespace noxa_ape
