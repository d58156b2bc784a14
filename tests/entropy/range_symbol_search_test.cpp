// The range decoder's symbol search, which never divides, held against the
// plain rule: the frequency is low / unit, and the symbol is the first whose
// upper bound lies above it, 63 for everything beyond the model. Every unit
// the coder can hold (2^7 to 2^16 - 1) is tried with the low values on both
// sides of every symbol bound, and a spread of units also on both sides of
// every run of 64 frequencies, where the search starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entropy/range_symbol_search.h"

namespace {

using noxa_ape::RangeModel;

struct PlainSearch {
    explicit PlainSearch(const RangeModel& m) : model(m), of_frequency(65536) {
        uint32_t sym = 0;
        for (uint32_t f = 0; f < 65536u; ++f) {
            while (sym < 63 && f >= m.cum[sym + 1]) ++sym;
            of_frequency[f] = uint8_t(sym);
        }
    }
    uint32_t symbol(uint32_t low, uint32_t unit) const {
        const uint32_t f = low / unit;
        return f < 65536u ? of_frequency[f] : 63u;
    }
    const RangeModel& model;
    std::vector<uint8_t> of_frequency;
};

// low values unit * bound - 1 and unit * bound that fit 32 bits.
void add_sides(std::vector<uint32_t>& lows, uint32_t unit, uint64_t bound) {
    const uint64_t at = uint64_t{unit} * bound;
    if (at >= 1 && at - 1 <= 0xFFFFFFFFu) lows.push_back(uint32_t(at - 1));
    if (at <= 0xFFFFFFFFu) lows.push_back(uint32_t(at));
}

TEST(RangeSymbolSearch, MatchesThePlainRuleForEveryUnit) {
    std::mt19937 rng(3);
    for (const RangeModel* m : {&noxa_ape::kModelA, &noxa_ape::kModelB}) {
        const PlainSearch plain(*m);
        uint64_t escapes = 0;
        for (uint32_t unit = 128; unit < 65536u; ++unit) {
            std::vector<uint32_t> lows = {0u, 1u, 0xFFFFFFFFu, 0xFFFFFFFEu, uint32_t(rng()), uint32_t(rng())};
            for (uint32_t s = 1; s <= 64; ++s) add_sides(lows, unit, m->cum[s]);
            // Out-of-model frequencies far past 65536, as damaged data gives.
            add_sides(lows, unit, 65537u + rng() % (0xFFFFFFFFu / unit - 65536u));
            if (unit % 61 == 0 || unit < 160 || unit > 65500u) {
                for (uint32_t run = 1; run < 1024; ++run) add_sides(lows, unit, 64u * run);
            }
            for (uint32_t low : lows) {
                const uint32_t expected = plain.symbol(low, unit);
                const noxa_ape::RangeSymbol got = noxa_ape::find_range_symbol(*m, low, unit,
                                                                              noxa_ape::QuotientEstimate(unit).m);
                ASSERT_EQ(got.sym, expected) << "low " << low << " unit " << unit;
                ASSERT_EQ(got.cum, m->cum[expected]) << "low " << low << " unit " << unit;
                ASSERT_EQ(got.freq, m->freq[expected]) << "low " << low << " unit " << unit;
                if (low / unit >= 65536u) ++escapes;
            }
        }
        EXPECT_GT(escapes, 65000u);
    }
}

}  // namespace
