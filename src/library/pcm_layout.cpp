#include "library/pcm_layout.h"

#include <cmath>
#include <cstring>

namespace noxa_ape {
namespace {

// The value of one packed sample; 8-bit samples are stored offset by 128.
template <int Bytes>
int32_t sample_value(const uint8_t* at) {
    if constexpr (Bytes == 1) {
        return static_cast<int32_t>(at[0]) - 128;
    } else {
        uint32_t word = 0;
        for (int i = 0; i < Bytes; ++i) word |= static_cast<uint32_t>(at[i]) << (8 * i);
        // The top byte's sign spreads over the bits above the sample.
        const uint32_t sign = 1u << (8 * Bytes - 1);
        if constexpr (Bytes < 4) word = (word ^ sign) - sign;
        return static_cast<int32_t>(word);
    }
}

template <int Bytes>
void to_int32(const uint8_t* packed, size_t samples, int32_t* out) {
    for (size_t i = 0; i < samples; ++i) out[i] = sample_value<Bytes>(packed + i * Bytes);
}

template <int Bytes>
void to_float(const uint8_t* packed, size_t samples, float* out) {
    // A power of two, so the scaling is exact for every sample of 24 bits
    // and fewer.
    constexpr float kScale = 1.0f / static_cast<float>(1u << (8 * Bytes - 1));
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(sample_value<Bytes>(packed + i * Bytes)) * kScale;
}

template <int Bytes>
void convert(const uint8_t* packed, size_t samples, PcmLayout layout, void* out) {
    if (layout == PcmLayout::int32) {
        to_int32<Bytes>(packed, samples, static_cast<int32_t*>(out));
    } else {
        to_float<Bytes>(packed, samples, static_cast<float*>(out));
    }
}

// The range of a sample of Bytes bytes (up to 3), as a value.
template <int Bytes>
constexpr int32_t kLowest = -(int32_t{1} << (8 * Bytes - 1));
template <int Bytes>
constexpr int32_t kHighest = (int32_t{1} << (8 * Bytes - 1)) - 1;

template <int Bytes>
void put_sample(int32_t value, uint8_t* at) {
    if constexpr (Bytes == 1) {
        at[0] = static_cast<uint8_t>(value + 128);
    } else {
        const auto word = static_cast<uint32_t>(value);
        for (int i = 0; i < Bytes; ++i) at[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// In double, where x + 0.5 is exact for every scaled float of the range:
// rounding in float would carry 0.49999997 up to 1.
template <int Bytes>
int32_t float_sample(float value) {
    constexpr double kScale = static_cast<double>(int64_t{1} << (8 * Bytes - 1));
    double x = static_cast<double>(value) * kScale;
    // NaN fails the first test too, so no NaN reaches the conversion.
    if (!(x > static_cast<double>(kLowest<Bytes>))) x = kLowest<Bytes>;
    if (x > static_cast<double>(kHighest<Bytes>)) x = kHighest<Bytes>;
    return static_cast<int32_t>(x < 0 ? x - 0.5 : x + 0.5);
}

template <int Bytes>
bool ints_packable(const int32_t* in, size_t samples) {
    // No early exit: the loop stays a plain comparison the compiler can
    // vectorise, for the common case in which every value fits.
    bool fits = true;
    for (size_t i = 0; i < samples; ++i) fits &= in[i] >= kLowest<Bytes> && in[i] <= kHighest<Bytes>;
    return fits;
}

bool floats_packable(const float* in, size_t samples) {
    bool numbers = true;
    for (size_t i = 0; i < samples; ++i) numbers &= !std::isnan(in[i]);
    return numbers;
}

template <int Bytes>
void pack(const void* in, size_t samples, PcmLayout layout, uint8_t* packed) {
    if (layout == PcmLayout::int32) {
        const auto* values = static_cast<const int32_t*>(in);
        for (size_t i = 0; i < samples; ++i) put_sample<Bytes>(values[i], packed + i * Bytes);
    } else {
        const auto* values = static_cast<const float*>(in);
        for (size_t i = 0; i < samples; ++i) put_sample<Bytes>(float_sample<Bytes>(values[i]), packed + i * Bytes);
    }
}

}  // namespace

bool pcm_layout_from_int(int value, PcmLayout* layout) {
    if (value < 0 || value > 2) return false;
    *layout = static_cast<PcmLayout>(value);
    return true;
}

uint32_t pcm_sample_bytes(PcmLayout layout, int32_t sample_bytes) {
    return layout == PcmLayout::packed ? static_cast<uint32_t>(sample_bytes) : 4u;
}

void convert_packed(const uint8_t* packed, size_t samples, int32_t sample_bytes, PcmLayout layout, void* out) {
    switch (sample_bytes) {
        case 1: convert<1>(packed, samples, layout, out); break;
        case 2: convert<2>(packed, samples, layout, out); break;
        case 3: convert<3>(packed, samples, layout, out); break;
        case 4: convert<4>(packed, samples, layout, out); break;
        default: std::memset(out, 0, samples * 4); break;
    }
}

bool packable(const void* in, size_t samples, int32_t sample_bytes, PcmLayout layout) {
    if (layout == PcmLayout::packed) return true;
    if (layout == PcmLayout::float32) return floats_packable(static_cast<const float*>(in), samples);
    const auto* values = static_cast<const int32_t*>(in);
    switch (sample_bytes) {
        case 1: return ints_packable<1>(values, samples);
        case 2: return ints_packable<2>(values, samples);
        case 3: return ints_packable<3>(values, samples);
        default: return false;
    }
}

void pack_samples(const void* in, size_t samples, int32_t sample_bytes, PcmLayout layout, uint8_t* packed) {
    if (layout == PcmLayout::packed) {
        std::memcpy(packed, in, samples * static_cast<size_t>(sample_bytes));
        return;
    }
    switch (sample_bytes) {
        case 1: pack<1>(in, samples, layout, packed); break;
        case 2: pack<2>(in, samples, layout, packed); break;
        case 3: pack<3>(in, samples, layout, packed); break;
        default: break;
    }
}

}  // namespace noxa_ape
