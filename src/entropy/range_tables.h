#pragma once
#include <cstdint>

namespace noxa_ape {

// A 64-symbol frequency model of the range coder. cum[i] is the sum of the
// frequencies below symbol i (cum[64] = 65536). search[i] is the bound a
// frequency must stay under to decode as symbol i: cum[i + 1], except that
// the last symbol takes everything, so the symbol search needs no separate
// stop at 63 for the out-of-model frequencies of damaged data.
struct RangeModel {
    uint32_t freq[64];
    uint32_t cum[65];
    uint32_t search[64];
    // The symbol of the lowest frequency in each run of 64 frequencies: the
    // search starts there, as no frequency of the run can decode lower.
    uint8_t first_in_bucket[1024];
    // cum and freq of that symbol, read with the run's number so that the
    // common case, a run that lies inside one symbol, needs no second look-up
    // that waits for the symbol.
    struct Bucket {
        uint16_t cum;
        uint16_t freq;
        uint32_t inverse_freq;
    };
    // floor((2^32 - 1) / freq): the reciprocal of each frequency, from below.
    uint32_t inverse_freq[64];
    Bucket bucket[1024];
};

namespace range_tables_detail {

constexpr RangeModel make_model(const uint32_t (&head)[21], int head_count) {
    RangeModel m{};
    for (int i = 0; i < 64; ++i) m.freq[i] = i < head_count ? head[i] : 1u;
    m.cum[0] = 0;
    for (int i = 0; i < 64; ++i) m.cum[i + 1] = m.cum[i] + m.freq[i];
    for (int i = 0; i < 64; ++i) m.search[i] = i < 63 ? m.cum[i + 1] : 0xFFFFFFFFu;
    for (int i = 0; i < 64; ++i) m.inverse_freq[i] = 0xFFFFFFFFu / m.freq[i];
    int sym = 0;
    for (int b = 0; b < 1024; ++b) {
        while (uint32_t(b) * 64u >= m.search[sym]) ++sym;
        m.first_in_bucket[b] = uint8_t(sym);
        m.bucket[b] = RangeModel::Bucket{uint16_t(m.cum[sym]), uint16_t(m.freq[sym]), 0xFFFFFFFFu / m.freq[sym]};
    }
    return m;
}

// Symbols past the listed ones all have frequency 1.
constexpr uint32_t kHeadA[21] = {19578, 16582, 12257, 7906, 4576, 2366, 1170, 536, 261, 119, 65,
                                 31,    19,    10,    6,    3,    3,    2,    0,   0,   0};
constexpr uint32_t kHeadB[21] = {14824, 13400, 11124, 8507, 6139, 4177, 2755, 1756, 1104, 677, 415,
                                 248,   150,   89,    54,   31,   19,   11,   7,    4,    2};

}  // namespace range_tables_detail

// Model of files of version 3990 and later.
inline constexpr RangeModel kModelA = range_tables_detail::make_model(range_tables_detail::kHeadA, 18);
// Model of files of versions 3900 to 3989.
inline constexpr RangeModel kModelB = range_tables_detail::make_model(range_tables_detail::kHeadB, 21);

static_assert(kModelA.cum[64] == 65536 && kModelB.cum[64] == 65536, "models must fill 16 bits");
static_assert(kModelA.cum[19] == 65491 && kModelB.cum[21] == 65493, "model heads");

// Bounds that move k: below kKBound[k] k steps down, at or above
// kKBound[k + 1] it steps up. k never leaves 0..kMaxK.
inline constexpr uint32_t kMaxK = 27;
inline constexpr uint32_t kKBound[28] = {0u,       1u << 5,  1u << 6,  1u << 7,  1u << 8,  1u << 9,  1u << 10,
                                         1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15, 1u << 16, 1u << 17,
                                         1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22, 1u << 23, 1u << 24,
                                         1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31};

}  // namespace noxa_ape
