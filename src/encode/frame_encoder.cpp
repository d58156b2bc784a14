/*
 * Codes one frame of PCM on its own. encode splits the samples into the X and Y buffers, chooses
 * the frame flags from them, writes the check word and any flags word, then has the predictors,
 * their stages and the range coder turn the same buffers into residuals and bytes. The order is
 * fixed: frame_flags and code_residuals read what split has just left behind.
 */
#include "frame_encoder.h"

#include <algorithm>

#include "decode/crc32.h"

namespace noxa_ape {
namespace {

int32_t sample_at(const uint8_t* p, int32_t bits) {
    switch (bits) {
        case 8: return int32_t{p[0]} - 128;
        case 16: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        default: {
            // Sign-extended from bit 23.
            const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            // 0xFFFFFF becomes 0x7FFFFF, and less 0x800000 that is −1; 0x000001 comes out as 1
            // again.
            return static_cast<int32_t>((v ^ 0x800000u) - 0x800000u);
        }
    }
}

bool all_zero(const int32_t* values, int32_t count) {
    return std::all_of(values, values + count, [](int32_t v) { return v == 0; });
}

void put_word(ByteBuffer* out, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(word >> shift));
}

}  // namespace

FrameEncoder::FrameEncoder(const EncodeFormat& format, int32_t level, int32_t version, KernelTier tier)
    : format_(format), version_(version), x_(level, version, tier), y_(level, version, tier), coder_(version) {}

void FrameEncoder::split(const uint8_t* pcm, int32_t blocks) {
    const auto n = static_cast<size_t>(blocks);
    // The size of y_values_ stands for all four buffers, which grow together and never shrink.
    // Growing fills with zeros and split writes from element 1 on, so X's leading 0 stays.
    if (y_values_.size() < n) {
        x_with_lead_.resize(n + 1);
        for (auto* buffer : {&y_values_, &x_residuals_, &y_residuals_}) buffer->resize(n);
    }
    int32_t* const x = x_values();
    const int32_t bits = format_.bits_per_sample;
    const int32_t width = bits / 8;
    if (format_.channels == 1) {
        for (int32_t i = 0; i < blocks; ++i) x[i] = sample_at(pcm + size_t(i) * width, bits);
        return;
    }
    // The decoder writes first = X − Y / 2 and second = first + Y.
    for (int32_t i = 0; i < blocks; ++i) {
        const uint8_t* block = pcm + size_t(i) * 2 * size_t(width);
        const int32_t first = sample_at(block, bits);
        const int32_t second = sample_at(block + width, bits);
        const int32_t y = second - first;
        y_values_[size_t(i)] = y;
        // Division truncates toward zero here as in the decoder, so the rounding cancels: first 5
        // and second 2 give Y = −3 and X = 5 − 1 = 4, and back come 4 + 1 = 5 and 5 − 3 = 2.
        x[i] = first + y / 2;
    }
}

uint32_t FrameEncoder::frame_flags(int32_t blocks) const {
    if (!mark_special_) return 0;
    const bool x_silent = all_zero(x_values(), blocks);
    if (format_.channels == 1) return x_silent ? kFrameSilentMono : 0;
    // One differing block rules out both stereo flags; with Y all 0, X is simply the common
    // channel value.
    if (!all_zero(y_values_.data(), blocks)) return 0;
    return x_silent ? kFrameSilentStereo : kFramePseudoStereo;
}

uint32_t FrameEncoder::encode(const uint8_t* pcm, int32_t blocks, ByteBuffer* out) {
    split(pcm, blocks);
    const uint32_t crc = ~crc32_update(0xFFFFFFFFu, pcm,
                                       static_cast<size_t>(blocks) * static_cast<size_t>(format_.block_align()));
    const uint32_t flags = frame_flags(blocks);
    put_word(out, (crc >> 1) | (flags != 0 ? 0x80000000u : 0u));
    if (flags != 0) put_word(out, flags);
    code_residuals(blocks, flags, out);
    return flags;
}

void FrameEncoder::code_residuals(int32_t blocks, uint32_t flags, ByteBuffer* out) {
    // Nothing may carry over from the frame before, or the result would depend on which encoder
    // took which frame.
    x_.flush();
    y_.flush();
    RangeState x_state;
    RangeState y_state;
    coder_.begin_frame(out);
    const bool stereo = format_.channels == 2;
    // Stereo needs both low bits: 7 & 3 is 3, but 4 & 3 is 0, so a frame of equal channels still
    // has its X coded.
    const bool silent = stereo ? (flags & 3u) == 3u : (flags & 1u) != 0;
    if (silent) {
        // Nothing is coded; the frame is the coder's start and end.
    } else if (!stereo || (flags & kFramePseudoStereo) != 0) {
        // X alone, predicted without a companion value.
        x_.unpredict_run(x_values(), nullptr, x_residuals_.data(), blocks);
        // Works in place on the predictor's output, so it must run between the prediction and the
        // coder.
        x_.stages().compress_run(x_residuals_.data(), blocks);
        coder_.encode_run(x_residuals_.data(), x_state, nullptr, nullptr, blocks);
    } else {
        // Joint stereo: Y is predicted from the previous block's X, then X
        // from this block's Y; the residuals go Y first, block by block.
        PredictorEncoder::unpredict_run_pair(y_, y_values_.data(), x_with_lead_.data(), y_residuals_.data(), x_,
                                             x_values(), y_values_.data(), x_residuals_.data(), blocks);
        y_.stages().compress_run_pair(x_.stages(), y_residuals_.data(), x_residuals_.data(), blocks);
        coder_.encode_run(y_residuals_.data(), y_state, x_residuals_.data(), &x_state, blocks);
    }
    coder_.finish_frame();
}

}  // namespace noxa_ape
