// Division by multiplying with a reciprocal, held against the plain
// division: every divisor the range decoder can meet (1 to 2^16, and the
// 2^7 to 2^16 - 1 units of its symbol search), more divisors up to 2^32 - 1,
// and for each the numerators where a quotient steps (multiples of the
// divisor and one below), the top of the 32 bits, and random ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entropy/reciprocal_division.h"

namespace {

using noxa_ape::ExactReciprocal;
using noxa_ape::QuotientEstimate;

// Numerators for divisor d: the steps of the quotient near 0, near the top
// of the 32 bits and at random multiples, and a few random numbers.
std::vector<uint32_t> numerators(uint32_t d, std::mt19937& rng) {
    const uint64_t top = 0xFFFFFFFFu;
    const uint64_t last_multiple = top / d * d;
    std::vector<uint64_t> n = {
        0,       1,  d - 1u, d, uint64_t{d} + 1, 2 * uint64_t{d} - 1, 2 * uint64_t{d}, last_multiple - 1, last_multiple,
        top - 1, top};
    for (int i = 0; i < 4; ++i) {
        const uint64_t multiple = (rng() % (top / d + 1)) * d;
        n.push_back(multiple);
        n.push_back(multiple + d - 1);
        n.push_back(rng());
    }
    std::vector<uint32_t> out;
    for (uint64_t v : n) {
        if (v <= top) out.push_back(uint32_t(v));
    }
    return out;
}

std::vector<uint32_t> divisors() {
    std::vector<uint32_t> d;
    for (uint32_t i = 1; i <= 65536u; ++i) d.push_back(i);
    for (uint32_t bit = 17; bit < 32; ++bit) {
        const uint32_t p = uint32_t(1) << bit;
        for (uint32_t v : {p - 1u, p, p + 1u, p + p / 3u}) d.push_back(v);
    }
    for (uint32_t v : {0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu}) d.push_back(v);
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) d.push_back(rng() | 1u);
    return d;
}

TEST(ReciprocalDivision, ExactReciprocalGivesThePlainQuotient) {
    std::mt19937 rng(1);
    uint64_t checked = 0;
    for (uint32_t d : divisors()) {
        const ExactReciprocal by(d);
        for (uint32_t n : numerators(d, rng)) {
            ASSERT_EQ(by.quotient(n), n / d) << n << " / " << d;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000000u);
}

TEST(ReciprocalDivision, QuotientEstimateIsTheQuotientOrOneBelow) {
    // Both outcomes occur: the search that uses the estimate must cope with
    // either, and a test of only one would not show a bias either way.
    std::mt19937 rng(2);
    uint64_t exact = 0;
    uint64_t one_below = 0;
    for (uint32_t d : divisors()) {
        const QuotientEstimate estimate(d);
        for (uint32_t n : numerators(d, rng)) {
            const uint32_t q = n / d;
            const uint32_t e = estimate.of(n);
            ASSERT_TRUE(e == q || e + 1u == q) << n << " / " << d << " estimated " << e;
            (e == q ? exact : one_below) += 1;
        }
    }
    EXPECT_GT(exact, 0u);
    EXPECT_GT(one_below, 0u);
}

}  // namespace
