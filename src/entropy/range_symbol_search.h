#pragma once
#include <cstdint>

#include "entropy/range_tables.h"
#include "entropy/reciprocal_division.h"

namespace noxa_ape {

struct RangeSymbol {
    uint32_t sym;
    uint32_t cum;
    uint32_t freq;
};

// The symbol of the model whose bounds hold the frequency low / unit, for
// the coder's unit of 2^7 to 2^16 - 1 (its range shifted down by 16 bits),
// with that symbol's cum and freq. Any low gives a symbol of 0 to 63:
// frequencies of 65536 and above, which only damaged data gives, go to 63.
//
// The frequency itself is never divided out. Its estimate from the
// reciprocal of unit (known early: unit comes from the range, which is ready
// long before low) is the frequency or one below, so its run of 64 starts no
// later than the symbol's. From there each bound is tested exactly, as
// low >= unit * bound in 64 bits. Usually the run lies inside one symbol,
// and its cum and freq come with the run.
inline RangeSymbol find_range_symbol(const RangeModel& model, uint32_t low, uint32_t unit) {
    // The run of the estimate, low m / 2^38, or the last run for estimates
    // of 65536 and above.
    const uint64_t scaled = uint64_t{low} * QuotientEstimate(unit).m;
    const uint32_t run = scaled < (uint64_t{65536} << 32) ? static_cast<uint32_t>(scaled >> 38) : 1023u;
    RangeSymbol s{model.first_in_bucket[run], model.bucket[run].cum, model.bucket[run].freq};
    if (uint64_t{low} >= uint64_t{unit} * model.search[s.sym]) {
        do {
            ++s.sym;
        } while (uint64_t{low} >= uint64_t{unit} * model.search[s.sym]);
        s.cum = model.cum[s.sym];
        s.freq = model.freq[s.sym];
    }
    return s;
}

}  // namespace noxa_ape
