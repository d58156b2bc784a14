#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace noxa_ape_test {

// Deterministic input sequences for the prediction tests.
enum class Sequence {
    Random16,  // uniform over the 16-bit range
    Loud,      // a full-scale sine with noise, mostly near the extremes
    Extreme,   // runs of −32768 / 32767, jumps and zeros
    Wide,      // uniform over the whole 32-bit range
};

inline const char* sequence_name(Sequence s) {
    switch (s) {
        case Sequence::Random16: return "random16";
        case Sequence::Loud: return "loud";
        case Sequence::Extreme: return "extreme";
        case Sequence::Wide: return "wide";
    }
    return "?";
}

inline std::vector<int32_t> make_sequence(Sequence kind, size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> values(count);
    std::uniform_int_distribution<int32_t> noise16(-32768, 32767);
    std::uniform_int_distribution<int32_t> wide(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-300, 300);
    for (size_t i = 0; i < count; ++i) {
        switch (kind) {
            case Sequence::Random16: values[i] = noise16(rng); break;
            case Sequence::Loud: {
                const int32_t phase = static_cast<int32_t>(i % 40);
                const int32_t triangle = phase < 20 ? -32000 + phase * 3200 : 32000 - (phase - 20) * 3200;
                values[i] = triangle + small(rng);
                break;
            }
            case Sequence::Extreme: {
                const int32_t pattern[] = {32767, 32767, -32768, -32768, 0, 32767, -32768, 0, 0, -32768};
                values[i] = (rng() % 8 == 0) ? noise16(rng) : pattern[(i / 3) % 10];
                break;
            }
            case Sequence::Wide: values[i] = wide(rng); break;
        }
    }
    return values;
}

}  // namespace noxa_ape_test
