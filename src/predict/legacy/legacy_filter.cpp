/*
 * Turns a compression level and a file version into the filter object that decodes a frame, and
 * routes level 4000 frames to it. The version is first reduced to a band, then the level picks the
 * class that covers that band. Levels 1000 to 3000 run through the virtual apply. Level 4000 needs
 * lag parameters or the version as well, so apply_level4000 finds the concrete class by its
 * dynamic type and calls that class's own method.
 */
#include "legacy_filter.h"

#include "legacy_filters.h"

namespace noxa_ape {

void LegacyFilter::apply(int32_t*, int32_t*, int32_t) {}

namespace {

enum class Band { Before3320, From3320, From3600, From3700, From3800 };

// Limits are inclusive and tested in ascending order, so each test needs just its upper bound:
// 3599 gives From3320, 3600 gives From3600.
Band band_of(int32_t version) {
    if (version <= 3319) return Band::Before3320;
    if (version <= 3599) return Band::From3320;
    if (version <= 3699) return Band::From3600;
    if (version <= 3799) return Band::From3700;
    return Band::From3800;
}

// The type arguments run from the oldest band to the newest; swapping two still compiles but
// selects the wrong filter.
template <class TBefore3320, class T3320, class T3600, class T3700, class T3800>
std::unique_ptr<LegacyFilter> by_band(Band band) {
    switch (band) {
        case Band::Before3320: return std::make_unique<TBefore3320>();
        case Band::From3320: return std::make_unique<T3320>();
        case Band::From3600: return std::make_unique<T3600>();
        case Band::From3700: return std::make_unique<T3700>();
        case Band::From3800: break;
    }
    // From3800 breaks out of the switch to here, so every path returns a filter.
    return std::make_unique<T3800>();
}

}  // namespace

std::unique_ptr<LegacyFilter> select_legacy_filter(int32_t level, int32_t version) {
    const Band band = band_of(version);
    switch (level) {
        case 1000:
            if (band == Band::Before3320) return std::make_unique<Level1000Filter>();
            return std::make_unique<Level1000Filter3320>();
        case 2000:
            if (band == Band::Before3320) return std::make_unique<Level2000Filter>();
            if (band == Band::From3800) return std::make_unique<Level2000Filter3800>();
            return std::make_unique<Level2000Filter3320>();
        case 3000:
            return by_band<Level3000Filter, Level3000Filter3320, Level3000Filter3600, Level3000Filter3700,
                           Level3000Filter3800>(band);
        case 4000:
            return by_band<Level4000Filter, Level4000Filter3320, Level4000Filter3600, Level4000Filter3700,
                           Level4000Filter3800>(band);
        default: return nullptr;
    }
}

bool apply_level4000(const LegacyFilter& filter, int32_t* input, int32_t* output, int32_t count, int32_t n,
                     const int32_t* a, const int32_t* b, int32_t version) {
    // The candidates are final sibling classes, so at most one cast succeeds and the order of the
    // tests does not affect the result.
    if (const auto* f = dynamic_cast<const Level4000Filter3800*>(&filter)) {
        f->apply_level4000(input, output, count, version);
    } else if (const auto* f = dynamic_cast<const Level4000Filter3700*>(&filter)) {
        f->apply_level4000(input, output, count, n, a, b);
    } else if (const auto* f = dynamic_cast<const Level4000Filter3600*>(&filter)) {
        f->apply_level4000(input, output, count, n, a, b);
    } else if (const auto* f = dynamic_cast<const Level4000Filter3320*>(&filter)) {
        f->apply_level4000(input, output, count, n, a, b);
    } else if (const auto* f = dynamic_cast<const Level4000Filter*>(&filter)) {
        f->apply_level4000(input, output, count, n, a, b);
    } else {
        return false;
    }
    return true;
}

}  // namespace noxa_ape
