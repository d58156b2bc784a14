#include "decode/legacy_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "container/info_key.h"
#include "container/result_code.h"

namespace noxa_ape {
namespace {

constexpr int32_t kLastLegacyVersion = 3920;

// Room for two whole frames, and never less than 64 KiB.
int64_t buffer_size(int32_t block_align, int32_t blocks_per_frame) {
    return std::max<int64_t>(65536, static_cast<int64_t>(block_align) * blocks_per_frame * 2 + 32);
}

}  // namespace

LegacyDecoder::LegacyDecoder(int32_t& error_out, std::unique_ptr<FileInfo> info, int32_t start_block,
                             int32_t finish_block)
    : info_(std::move(info)) {
    error_out = kSuccess;
    if (!info_ || info_->get_info(FileVersion) > kLastLegacyVersion) {
        error_out = kFailure;
        return;
    }
    // Buffers are sized from these values, so a damaged header is refused
    // here rather than met with a huge allocation or a division by zero.
    if (check_legacy_geometry(*info_) != kSuccess) {
        error_out = kFailure;
        return;
    }
    block_align_ = static_cast<int32_t>(info_->get_info(BlockAlign));
    blocks_per_frame_ = static_cast<int32_t>(info_->get_info(BlocksPerFrame));
    range_ = BlockRange::from_request(static_cast<int32_t>(info_->get_info(TotalBlocks)), start_block, finish_block);
}

LegacyDecoder::~LegacyDecoder() = default;

int32_t LegacyDecoder::initialise() {
    if (initialised_) return kSuccess;
    const int32_t opened = decompressor_.open(this);
    if (opened != kSuccess) return opened;
    const int64_t bytes = buffer_size(block_align_, blocks_per_frame_);
    // open() has bounded the frame geometry; the size is still checked here,
    // in 64 bits, so that no header can make it wrap in a 32-bit size_t.
    if (bytes > std::numeric_limits<int32_t>::max()) {
        decompressor_.close();
        return kNoBuffer;
    }
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
    if (!buffer_) {
        decompressor_.close();
        return kNoBuffer;
    }
    initialised_ = true;
    return seek(0);
}

int32_t LegacyDecoder::decode_next_frame() {
    const int32_t frame = next_frame_;
    // Past the end every request reads 0 blocks; keep the counter from
    // running over.
    if (next_frame_ < std::numeric_limits<int32_t>::max()) ++next_frame_;
    buffered_start_ = 0;
    buffered_bytes_ = 0;
    const int32_t blocks = decompressor_.decode_frame(buffer_.get(), frame);
    if (blocks > 0) buffered_bytes_ = static_cast<int64_t>(blocks) * block_align_;
    if (listener_ != nullptr && blocks != 0) {
        listener_->frame_span(frame, decompressor_.frame_start_bit(), decompressor_.next_frame_bit());
        listener_->frame_checked(frame, blocks == kFailure);
    }
    return blocks;
}

int32_t LegacyDecoder::get_data(void* destination, int32_t blocks, int32_t* blocks_out) {
    if (blocks_out != nullptr) *blocks_out = 0;
    const int32_t ready = initialise();
    if (ready != kSuccess) return ready;
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(range_.finish_block) - current_block_, blocks) *
                           block_align_;
    if (wanted > 0 && destination == nullptr) return kAbsentArgument;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t remaining = wanted;
    int32_t last = 1;
    while (last > 0 && remaining > 0) {
        if (buffered_bytes_ > 0) {
            const int64_t take = std::min(remaining, buffered_bytes_);
            std::memcpy(out + (wanted - remaining), buffer_.get() + buffered_start_, static_cast<size_t>(take));
            buffered_start_ += take;
            buffered_bytes_ -= take;
            remaining -= take;
            continue;
        }
        last = decode_next_frame();
        if (last == kFailure) return kFailure;
    }
    const int64_t delivered = wanted > 0 ? (wanted - remaining) / block_align_ : 0;
    current_block_ += static_cast<int32_t>(delivered);
    if (blocks_out != nullptr) *blocks_out = static_cast<int32_t>(delivered);
    return kSuccess;
}

int32_t LegacyDecoder::seek(int32_t block) {
    const int32_t ready = initialise();
    if (ready != kSuccess) return ready;
    buffered_start_ = 0;
    buffered_bytes_ = 0;
    const int32_t target = range_.seek_target(block);
    const int32_t frame = target / blocks_per_frame_;
    const int32_t offset = target % blocks_per_frame_;
    // The frame is decoded straight into the delivery buffer, which holds
    // two frames, and delivery starts at the target block: no scratch copy.
    next_frame_ = frame;
    const int32_t blocks = decode_next_frame();
    if (blocks == kFailure) {
        buffered_bytes_ = 0;
        return kFailure;
    }
    if (blocks > offset) {
        buffered_start_ = static_cast<int64_t>(offset) * block_align_;
        buffered_bytes_ = static_cast<int64_t>(blocks - offset) * block_align_;
    } else {
        // Fewer blocks than the target's offset (block counts that disagree
        // in a damaged header): nothing of this frame is delivered.
        buffered_bytes_ = 0;
    }
    current_block_ = target;
    return kSuccess;
}

int64_t LegacyDecoder::get_info(int32_t key, int64_t parameter1, int64_t parameter2) {
    if (!info_) return -1;
    // The frame decoded next is the one whose bitrate matters to a player.
    if (key == DecoderFrameBitrate) return info_->get_info(FrameBitrate, next_frame_);
    int64_t answer = 0;
    if (answer_range_key(range_, current_block_, block_align_, *info_, key, parameter1, parameter2, &answer)) {
        return answer;
    }
    return info_->get_info(key, parameter1, parameter2);
}

}  // namespace noxa_ape
