#include "decode/legacy_frame_decompressor.h"

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/legacy_samples.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kFrameFlagsFollow = 0x80000000u;

// Frame positions are a 32-bit table entry plus the stream's offset: any
// non-negative 64-bit position can be asked of the source.
bool is_position(int64_t value) { return value >= 0; }

}  // namespace

int32_t check_legacy_geometry(InfoSource& info) {
    const int64_t blocks_per_frame = info.get_info(BlocksPerFrame);
    if (blocks_per_frame <= 0 || blocks_per_frame > kMaxLegacyBlocksPerFrame) return kFailure;
    const int64_t channels = info.get_info(Channels);
    if (channels != 1 && channels != 2) return kFailure;
    WaveFormat format;
    info.get_info(PcmFormat, address_parameter(&format));
    if (format.channels != channels) return kFailure;
    // The buffers hold block_align bytes per block; the writer must not
    // produce more (or less) than that.
    const int32_t written = legacy_block_bytes(format);
    if (written <= 0 || written != info.get_info(BlockAlign)) return kFailure;
    return kSuccess;
}

int32_t LegacyFrameDecompressor::open(InfoSource* info) {
    if (opened_) close();
    if (info == nullptr) {
        close();
        return kNoInfoSource;
    }
    if (check_legacy_geometry(*info) != kSuccess) return kFailure;
    int32_t error = kSuccess;
    std::unique_ptr<LegacyChannelDecoder> channel_decoder = LegacyChannelDecoder::create(*info, &error);
    if (error != kSuccess) return error;

    info_ = info;
    last_frame_ = -1;
    channel_decoder_ = std::move(channel_decoder);
    version_ = static_cast<int32_t>(info->get_info(FileVersion));
    format_flags_ = static_cast<int32_t>(info->get_info(FormatFlags));
    channels_ = static_cast<int32_t>(info->get_info(Channels));
    blocks_per_frame_ = static_cast<int32_t>(info->get_info(BlocksPerFrame));
    last_frame_blocks_ = static_cast<int32_t>(info->get_info(LastFrameBlocks));
    total_frames_ = static_cast<int32_t>(info->get_info(TotalFrames));
    first_frame_offset_ = info->get_info(FrameByteOffset, 0);
    info->get_info(PcmFormat, address_parameter(&format_));
    opened_ = true;
    return kSuccess;
}

void LegacyFrameDecompressor::close() {
    channel_decoder_.reset();
    info_ = nullptr;
    last_frame_ = -1;
    opened_ = false;
}

int32_t LegacyFrameDecompressor::frame_blocks(int32_t frame_index) const {
    return static_cast<int64_t>(frame_index) + 1 >= total_frames_ ? last_frame_blocks_ : blocks_per_frame_;
}

bool LegacyFrameDecompressor::position_at_frame(int32_t frame_index) {
    BitReader& reader = channel_decoder_->reader();
    const bool consecutive = last_frame_ != -1 && frame_index == last_frame_ + 1;
    if (version_ > 3800) {
        if (consecutive) {
            reader.align_to_byte();
            return true;
        }
        // Buffer words line up with the 32-bit words counted from the first
        // frame; the frame starts some bytes into its first word.
        const int64_t offset = info_->get_info(FrameByteOffset, frame_index);
        const int64_t into_word = (offset - first_frame_offset_) % 4;
        const int64_t word_start = offset - into_word;
        // A damaged seek table can place a frame before the first one or out
        // of reach; such a frame cannot be found.
        if (into_word < 0 || !is_position(word_start)) return false;
        reader.fill_at(word_start, static_cast<int32_t>(8 * into_word));
        return true;
    }
    if (consecutive) return true;  // the frame starts at the very next bit
    const int64_t offset = info_->get_info(FrameByteOffset, frame_index);
    const int64_t bit = info_->get_info(FrameBitOffset, frame_index);
    if (!is_position(offset) || bit < 0 || bit > 255) return false;
    reader.fill_at(offset, static_cast<int32_t>(bit));
    return true;
}

void LegacyFrameDecompressor::read_frame_header(uint32_t* stored, uint32_t* frame_flags) {
    BitReader& reader = channel_decoder_->reader();
    *frame_flags = 0;
    if (format_flags_ & kFlagCrc) {
        *stored = reader.decode_typed(0, 0);
        // Up to 3820 the CRC word is compared whole and no flags exist.
        if (version_ > 3820) {
            if (*stored & kFrameFlagsFollow) *frame_flags = reader.decode_typed(0, 0);
            *stored &= ~kFrameFlagsFollow;
        }
        return;
    }
    // Without CRC the frame starts with its checksum; a checksum of 0 can
    // only mean silence, so nothing else of the frame is stored.
    *stored = reader.decode_typed(1, 30);
    if (*stored == 0) *frame_flags = 3;
}

int32_t LegacyFrameDecompressor::decode_frame(uint8_t* output, int32_t frame_index) {
    if (!opened_ || output == nullptr) return kFailure;
    if (frame_index >= total_frames_) return 0;
    if (frame_index < 0) return kFailure;
    const int32_t count = frame_blocks(frame_index);
    // A damaged header may promise more blocks than the arrays hold.
    frame_start_bit_ = -1;
    next_frame_bit_ = -1;
    if (count <= 0 || count > blocks_per_frame_) return kFailure;
    if (!position_at_frame(frame_index)) return kFailure;
    frame_start_bit_ = channel_decoder_->reader().bit_position();

    uint32_t stored = 0;
    uint32_t frame_flags = 0;
    read_frame_header(&stored, &frame_flags);

    LegacyChannelDecoder& channels = *channel_decoder_;
    if (channels_ != 1 && channels_ != 2) return kFailure;  // refused at open; nothing could be written
    channels.decode_channels(count, frame_flags, frame_index);
    const int32_t* y = channels_ == 2 ? channels.y_values() : nullptr;
    bool passed = false;
    if (format_flags_ & kFlagCrc) {
        uint32_t crc = write_legacy_samples(channels.x_values(), y, count, format_, output, version_);
        if (version_ > 3820) crc >>= 1;
        passed = crc == stored;
    } else {
        // The checksum covers the values, so the bytes need no CRC here.
        write_legacy_pcm(channels.x_values(), y, count, format_, output, version_);
        passed = frame_sum(channels.x_values(), channels.y_values(), channels_, count) == stored;
    }
    if (!passed) return kFailure;
    last_frame_ = frame_index;
    // The next frame begins at the following byte above 3800 and at the very
    // next bit up to it (see position_at_frame).
    const int64_t end_bit = channel_decoder_->reader().bit_position();
    next_frame_bit_ = version_ > 3800 ? (end_bit + 7) / 8 * 8 : end_bit;
    return count;
}

}  // namespace noxa_ape
