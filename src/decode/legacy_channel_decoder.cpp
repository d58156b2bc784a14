#include "decode/legacy_channel_decoder.h"

#include <algorithm>
#include <limits>
#include <new>

#include "container/info_key.h"
#include "container/result_code.h"
#include "predict/legacy/legacy_filters.h"

namespace noxa_ape {
namespace {

// Spare entries behind the frame's values, as the filters expect.
constexpr int32_t kArrayPadding = 16;

std::unique_ptr<int32_t[]> make_array(int32_t entries) {
    return std::unique_ptr<int32_t[]>(new (std::nothrow) int32_t[static_cast<size_t>(entries)]());
}

// Frame lengths come from the seek table and may be anything in a damaged
// file; the reader takes them as a hint, so saturate instead of wrapping.
int32_t frame_bytes_hint(int64_t bytes) {
    return static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max()));
}

}  // namespace

LegacyChannelDecoder::LegacyChannelDecoder(InfoSource& info)
    : info_(info),
      version_(static_cast<int32_t>(info.get_info(FileVersion))),
      level_(static_cast<int32_t>(info.get_info(CompressionLevel))),
      channels_(static_cast<int32_t>(info.get_info(Channels))),
      capacity_(static_cast<int32_t>(info.get_info(BlocksPerFrame))) {}

std::unique_ptr<LegacyChannelDecoder> LegacyChannelDecoder::create(InfoSource& info, int32_t* error_out) {
    *error_out = kNoBuffer;
    std::unique_ptr<LegacyChannelDecoder> decoder(new (std::nothrow) LegacyChannelDecoder(info));
    if (!decoder || decoder->capacity_ <= 0) return nullptr;
    try {
        decoder->reader_ = create_bit_reader(info, decoder->version_);
        if (!decoder->reader_) {
            *error_out = kNoBitReader;
            return nullptr;
        }
        decoder->filter_x_ = select_legacy_filter(decoder->level_, decoder->version_);
        decoder->filter_y_ = select_legacy_filter(decoder->level_, decoder->version_);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const int32_t entries = decoder->capacity_ + kArrayPadding;
    decoder->x_values_ = make_array(entries);
    decoder->y_values_ = make_array(entries);
    decoder->residuals_ = make_array(entries);
    if (!decoder->x_values_ || !decoder->y_values_ || !decoder->residuals_) return nullptr;
    *error_out = kSuccess;
    return decoder;
}

void LegacyChannelDecoder::decode_channels(int32_t count, uint32_t frame_flags, int32_t frame_index) {
    int32_t* x = x_values_.get();
    int32_t* y = y_values_.get();
    if (channels_ == 2) {
        if ((frame_flags & 3u) == 3u) {
            std::fill(x, x + count, 0);
            std::fill(y, y + count, 0);
            return;
        }
        decode_channel(x, count, frame_index, filter_x_.get());
        if (frame_flags & 4u) {
            std::fill(y, y + count, 0);
        } else {
            decode_channel(y, count, frame_index, filter_y_.get());
        }
        return;
    }
    if (frame_flags & 1u) {
        std::fill(x, x + count, 0);
    } else {
        decode_channel(x, count, frame_index, filter_x_.get());
    }
}

int32_t LegacyChannelDecoder::read_lag_pairs(int32_t* a, int32_t* b) {
    // Field widths of the lag count and of each lag, by version band.
    int32_t count_bits = 3;
    int32_t lag_bits = 6;
    if (version_ <= 3319) {
        count_bits = 4;
    } else if (version_ <= 3599) {
        lag_bits = 5;
    }
    const int32_t n = std::min(static_cast<int32_t>(reader_->decode_typed(2, count_bits)), max_lag_index);
    for (int32_t j = 0; j <= n; ++j) {
        a[j] = static_cast<int32_t>(reader_->decode_typed(2, lag_bits));
        b[j] = static_cast<int32_t>(reader_->decode_typed(2, lag_bits));
    }
    return n;
}

void LegacyChannelDecoder::decode_channel(int32_t* values, int32_t count, int32_t frame_index, LegacyFilter* filter) {
    if (filter == nullptr) return;  // an unknown level: nothing to decode with
    const int32_t frame_bytes = frame_bytes_hint(info_.get_info(FrameBytes, frame_index));
    int32_t* residuals = residuals_.get();
    switch (level_) {
        case 1000:
            if (version_ <= 3319) {
                reader_->decode_array(residuals, count, frame_bytes);
                filter->apply(residuals, values, count);
            } else {
                // From 3320 on the filter runs in place on the channel's array.
                reader_->decode_array(values, count, frame_bytes);
                filter->apply(values, nullptr, count);
            }
            break;
        case 2000:
        case 3000:
            reader_->decode_array(residuals, count, frame_bytes);
            filter->apply(residuals, values, count);
            break;
        case 4000: {
            int32_t a[max_lag_index + 1] = {};
            int32_t b[max_lag_index + 1] = {};
            const int32_t n = version_ < 3800 ? read_lag_pairs(a, b) : 0;
            reader_->decode_array(residuals, count, frame_bytes);
            apply_level4000(*filter, residuals, values, count, n, a, b, version_);
            break;
        }
        default:
            // No filter exists for other levels: nothing is read and the array
            // keeps its old contents, so the frame fails its check.
            break;
    }
}

}  // namespace noxa_ape
