#include "library/pcm_layout.h"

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

}  // namespace noxa_ape
