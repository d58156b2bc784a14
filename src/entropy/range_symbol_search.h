#pragma once
#include <cstdint>

#include "entropy/range_tables.h"
#include "entropy/reciprocal_division.h"

namespace noxa_ape {

struct RangeSymbol {
    uint32_t sym;
    uint32_t cum;
    uint32_t freq;
    uint32_t inverse_freq;  // floor((2^32 - 1) / freq)
};

// The symbol of the model whose bounds hold the frequency low / unit, for
// the coder's unit of 2^7 to 2^16 - 1 (its range shifted down by 16 bits),
// with that symbol's cum, freq and reciprocal of freq. per_unit is at most
// 2^32 / unit: QuotientEstimate(unit).m, or any smaller estimate (a poorer
// one only lengthens the search). Any low gives a symbol of 0 to 63:
// frequencies of 65536 and above, which only damaged data gives, go to 63.
//
// The frequency itself is never divided out. Its estimate low per_unit / 2^32
// is the frequency or below, so its run of 64 starts no later than the
// symbol's. From there each bound is tested exactly, as
// low >= unit * bound in 64 bits. Usually the run lies inside one symbol,
// and its cum and freq come with the run.
inline RangeSymbol find_range_symbol(const RangeModel& model, uint32_t low, uint32_t unit, uint32_t per_unit) {
    // The run of the estimate, low m / 2^38, or the last run for estimates
    // of 65536 and above.
    const uint64_t scaled = uint64_t{low} * per_unit;
    const uint32_t run = scaled < (uint64_t{65536} << 32) ? static_cast<uint32_t>(scaled >> 38) : 1023u;
    const RangeModel::Bucket& b = model.bucket[run];
    RangeSymbol s{model.first_in_bucket[run], b.cum, b.freq, b.inverse_freq};
    if (uint64_t{low} >= uint64_t{unit} * model.search[s.sym]) {
        do {
            ++s.sym;
        } while (uint64_t{low} >= uint64_t{unit} * model.search[s.sym]);
        s.cum = model.cum[s.sym];
        s.freq = model.freq[s.sym];
        s.inverse_freq = model.inverse_freq[s.sym];
    }
    return s;
}

}  // namespace noxa_ape
