#include "range_encoder.h"

namespace noxa_ape {

RangeEncoder::RangeEncoder(int32_t version) : version_(version) {}

void RangeEncoder::begin_frame(std::vector<uint8_t>* out) {
    out_ = out;
    frame_start_ = out->size();
    // The first byte of a frame's coded data carries nothing.
    out->push_back(0);
    // The decoder primes itself with range 128 over the first 7 bits and
    // has normalised three times before it decodes anything, so the coder
    // starts as if those steps were done: a 31-bit window over four bytes.
    tail_ = 0;
    range_ = 1u << 31;
    all_coded_ = true;
}

void RangeEncoder::carry_into_settled() {
    tail_ &= 0xFFFFFFFFu;
    // The bytes between the frame's unused first byte and the tail; the
    // interval never reaches above the frame's start, so the carry stops
    // inside them.
    for (size_t i = out_->size(); i > frame_start_ + 1; --i) {
        uint8_t& byte = (*out_)[i - 1];
        if (++byte != 0) return;
    }
}

void RangeEncoder::encode_low_part(uint32_t bits, uint32_t value) {
    if (bits <= 16 || version_ <= 3909) {
        encode_shifted(bits, value);
    } else {
        encode_shifted(16, value & 0xFFFFu);
        encode_shifted(bits - 16, value >> 16);
    }
}

void RangeEncoder::encode_k_coded(uint32_t v, uint32_t k) {
    const uint32_t kk = k > 0 ? k - 1 : 0;
    const uint32_t high = v >> kk;
    if (high < 63) {
        encode_symbol(kModelB, high);
        encode_low_part(kk, v & ((1u << kk) - 1u));
    } else {
        // Escape: the value goes whole, with its own bit count.
        uint32_t bits = 0;
        while ((v >> bits) != 0 && bits < 32) ++bits;
        encode_symbol(kModelB, 63);
        encode_shifted(5, bits);
        encode_low_part(bits, v);
    }
}

void RangeEncoder::finish_frame() {
    // The decoder ends a frame with one more normalisation, without reading.
    normalise();
    uint32_t kept = 4;
    if (version_ <= 3950) {
        // The next frame's raw words overlap the last two bytes: round the
        // bottom up so that any 16 bits there still decode inside the
        // interval (range is above 2^23, far wider than the rounding).
        add(((0x10000u - (tail_ & 0xFFFFu)) & 0xFFFFu) / 2);
        kept = 2;
    } else {
        // Real files end every frame on the next multiple of 2^24 above the
        // bottom: its top byte one more, the three bytes after it zero. The
        // interval is wider than 2^24 in these units, so that point lies in
        // it, and the decoder skips the three zero bytes without reading.
        add((0x1000000u - (tail_ & 0xFFFFFFu)) / 2);
    }
    for (uint32_t i = 0; i < kept; ++i) out_->push_back(static_cast<uint8_t>(tail_ >> (24 - 8 * i)));
    out_ = nullptr;
}

}  // namespace noxa_ape
