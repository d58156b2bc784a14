/*
 * Checks that the legacy filters undo the fixture encoder exactly, over levels, versions, signal
 * shapes and array lengths. Each round trip builds samples from a seed, has the fixture turn them
 * into residuals, passes those through decode and compares the outcome with the samples. Encoder
 * and decoder must be given the same level, version and lags, which travel beside the residuals.
 * The random data comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fixture/legacy_filter_encoder.h"
#include "fixture/pcm.h"
#include "predict/legacy/legacy_filters.h"

// Round trips through the fixture's inverse filters: residuals made for known
// samples must come back as exactly those samples from the decoder's filters.

namespace noxa_ape {
namespace {

using Values = std::vector<int32_t>;

enum class Signal { quiet, loud, extreme };

const char* signal_name(Signal s) {
    switch (s) {
        case Signal::quiet: return "quiet";
        case Signal::loud: return "loud";
        case Signal::extreme: return "extreme";
    }
    return "?";
}

Values make_signal(Signal kind, int32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Values v(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        switch (kind) {
            case Signal::quiet:  // small noise around a slow drift, like a soft passage
                // The remainder is cast to signed before 100 is taken off, as unsigned arithmetic
                // would wrap below zero. Values run from -100 to 106; at i = 120 the drift term is
                // 120 / 50 % 7 = 2.
                v[i] = static_cast<int32_t>(rng() % 201) - 100 + (i / 50) % 7;
                break;
            case Signal::loud: {  // near full-scale 16-bit tones plus noise
                const double t = i * 0.031;
                // The two amplitudes add up to at most 32000 and the noise adds at most 256, so
                // values stay within 32256 of zero and fit 16 bits.
                const double s = 24000.0 * std::sin(t) + 8000.0 * std::sin(t * 7.3);
                v[i] = static_cast<int32_t>(s) + static_cast<int32_t>(rng() % 513) - 256;
                break;
            }
            case Signal::extreme: {  // any 32-bit value, with the limits mixed in
                const uint32_t r = rng();
                if (r % 11 == 0) v[i] = std::numeric_limits<int32_t>::min();
                else if (r % 11 == 1) v[i] = std::numeric_limits<int32_t>::max();
                else if (r % 11 == 2) v[i] = 0;
                else v[i] = static_cast<int32_t>(rng());
                break;
            }
        }
    }
    return v;
}

// n is the index of the last pair, so a and b each hold n + 1 entries and n = 0 still means one
// pair.
struct Lags {
    int32_t n = 0;
    Values a, b;
};

// The lags a frame of this band can carry: a 4-bit count before 3320, else
// 3 bits; 5-bit lags from 3320 to 3599, else 6 bits; about one in five is 0.
Lags random_lags(int32_t version, std::mt19937& rng) {
    const int32_t max_n = version <= 3319 ? 15 : 7;
    const int32_t max_lag = version >= 3320 && version <= 3599 ? 31 : 63;
    Lags lags;
    lags.n = static_cast<int32_t>(rng() % static_cast<uint32_t>(max_n + 1));
    for (int32_t j = 0; j <= lags.n; ++j) {
        for (Values* v : {&lags.a, &lags.b}) {
            const uint32_t r = rng();
            // A nonzero lag is 1 plus a remainder, so it stays in 1 to max_lag. With max_lag 31, r
            // = 154 gives 1 + 30 % 31 = 31, and r = 156 gives 1 + 31 % 31 = 1.
            v->push_back(r % 5 == 0 ? 0 : static_cast<int32_t>(1 + r / 5 % static_cast<uint32_t>(max_lag)));
        }
    }
    return lags;
}

// Decodes residuals the way the legacy channel decoder does and returns the
// channel's samples.
Values decode(int32_t level, int32_t version, Values residuals, const Lags& lags) {
    auto filter = select_legacy_filter(level, version);
    EXPECT_NE(filter, nullptr);
    const int32_t count = static_cast<int32_t>(residuals.size());
    // This band works in place: the output pointer is null and the filter overwrites residuals,
    // which is a by-value copy, so the caller's array is unchanged.
    if (level == 1000 && version >= 3320) {
        filter->apply(residuals.data(), nullptr, count);
        return residuals;
    }
    // A nonzero filler makes an element that the filter never writes show up as a mismatch, where
    // a zero could equal a zero sample.
    Values out(residuals.size(), 0x5A5A5A5A);
    if (level == 4000) {
        EXPECT_TRUE(apply_level4000(*filter, residuals.data(), out.data(), count, lags.n, lags.a.data(), lags.b.data(),
                                    version));
    } else {
        filter->apply(residuals.data(), out.data(), count);
    }
    return out;
}

// Index of the first difference, or -1.
int32_t first_mismatch(const Values& a, const Values& b) {
    // Arrays of unequal length count as differing at index 0, so a short result cannot pass; two
    // empty arrays give -1, which is what count 0 relies on.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<int32_t>(i);
    }
    return -1;
}

const int32_t kVersions[] = {3319, 3320, 3599, 3600, 3699, 3700, 3799, 3800, 3829, 3830, 3900, 3920};
const int32_t kCounts[] = {0,  1,  2,  3,  7,   8,   15,  16,  19,  20,   31,  32,
                           33, 63, 64, 65, 133, 134, 261, 262, 263, 1000, 4099};

struct Band {
    int32_t level;
    int32_t version;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Band's namespace;
// otherwise a failing parameter is printed as raw bytes.
void PrintTo(const Band& band, std::ostream* os) { *os << "level " << band.level << " version " << band.version; }

std::string band_name(const ::testing::TestParamInfo<Band>& info) {
    return "L" + std::to_string(info.param.level) + "_v" + std::to_string(info.param.version);
}

std::vector<Band> all_bands() {
    std::vector<Band> bands;
    for (int32_t level : {1000, 2000, 3000, 4000}) {
        for (int32_t version : kVersions) bands.push_back({level, version});
    }
    return bands;
}

class LegacyRoundTrip : public ::testing::TestWithParam<Band> {};

TEST_P(LegacyRoundTrip, EveryCountAndSignalComesBackExactly) {
    const Band band = GetParam();
    // The seed depends on the band alone, so one band run by itself sees the same data as in the
    // full suite. The draws below must keep their order for that data to stay the same.
    std::mt19937 rng(static_cast<uint32_t>(band.level * 10007 + band.version));
    for (Signal kind : {Signal::quiet, Signal::loud, Signal::extreme}) {
        for (int32_t count : kCounts) {
            const Values samples = make_signal(kind, count, rng());
            // Lags are drawn at each level, though decode passes them on only at level 4000.
            const Lags lags = random_lags(band.version, rng);
            const Values residuals = noxa_fixture::legacy_residuals(band.level, band.version, samples, lags.n,
                                                                    lags.a.data(), lags.b.data());
            ASSERT_EQ(residuals.size(), samples.size());
            const Values decoded = decode(band.level, band.version, residuals, lags);
            ASSERT_EQ(first_mismatch(decoded, samples), -1)
                << signal_name(kind) << " signal, count " << count << ", lag pairs " << lags.n + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBands, LegacyRoundTrip, ::testing::ValuesIn(all_bands()), band_name);

// A long array exercises the weights far from their start values and, for
// the long FIR, the history window sliding many times.
TEST(LegacyRoundTripLong, SeveralThousandValuesInEveryBand) {
    for (const Band& band : all_bands()) {
        std::mt19937 rng(static_cast<uint32_t>(band.version * 3 + band.level));
        const Values samples = make_signal(Signal::loud, 9000, rng());
        const Lags lags = random_lags(band.version, rng);
        const Values residuals = noxa_fixture::legacy_residuals(band.level, band.version, samples, lags.n,
                                                                lags.a.data(), lags.b.data());
        EXPECT_EQ(first_mismatch(decode(band.level, band.version, residuals, lags), samples), -1)
            << "level " << band.level << " version " << band.version;
    }
}

TEST(LegacyRoundTripLags, ZeroLagsAndSinglePairsInEveryLadderBand) {
    for (int32_t version : {3319, 3320, 3599, 3600, 3699, 3700, 3799}) {
        const int32_t max_lag = version >= 3320 && version <= 3599 ? 31 : 63;
        const Lags cases[] = {
            {0, {0}, {0}},
            {0, {max_lag}, {1}},
            {0, {0}, {max_lag}},
            {1, {max_lag, 0}, {0, 1}},
            {2, {5, 9, 0}, {max_lag, 2, 17}},
        };
        for (const Lags& lags : cases) {
            for (int32_t count : {64, 65, 66, 500}) {
                // The seed leaves out the lags, so the five cases for a version and count share
                // the same samples, and a failure in just one of them points at its lags.
                const Values samples = make_signal(Signal::extreme, count, static_cast<uint32_t>(count + version));
                const Values residuals = noxa_fixture::legacy_residuals(4000, version, samples, lags.n, lags.a.data(),
                                                                        lags.b.data());
                EXPECT_EQ(first_mismatch(decode(4000, version, residuals, lags), samples), -1)
                    << "version " << version << " count " << count << " n " << lags.n << " a0 " << lags.a[0];
            }
        }
    }
}

TEST(LegacyFilterEncoder, RefusesWhatAFrameCannotCarry) {
    const Values samples(100, 1);
    const int32_t ok[] = {1, 2};
    const int32_t too_long[] = {32, 1};
    EXPECT_THROW(noxa_fixture::legacy_residuals(5000, 3800, samples), noxa_fixture::FixtureError);
    EXPECT_THROW(noxa_fixture::legacy_residuals(4000, 3320, samples, 1, ok, too_long), noxa_fixture::FixtureError);
    // The count 16 has to be refused before the lags are read, as ok holds only two entries.
    EXPECT_THROW(noxa_fixture::legacy_residuals(4000, 3600, samples, 16, ok, ok), noxa_fixture::FixtureError);
    // A lag of 32 is over the limit of 31 at version 3320 but within the 63 allowed at 3600.
    EXPECT_NO_THROW(noxa_fixture::legacy_residuals(4000, 3600, samples, 1, ok, too_long));
}

}  // namespace
}  // namespace noxa_ape
