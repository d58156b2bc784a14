#include "decode/frame_decoder.h"

#include <algorithm>
#include <climits>

#include "container/info_key.h"
#include "container/result_code.h"
#include "entropy/range_bit_reader.h"
#include "predict/predictor3930.h"
#include "predict/predictor3950.h"

namespace noxa_ape {
namespace {

constexpr int32_t kFirstFrameVersion = 3930;
constexpr int64_t kRingSlackBlocks = 4096;
constexpr int64_t kReserveBlocks = 64;

int32_t clamp_to_int32(int64_t value, int32_t low) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, INT32_MAX));
}

}  // namespace

FrameDecoder::FrameDecoder(int32_t& error_out, std::unique_ptr<FileInfo> info, int32_t start_block,
                           int32_t finish_block)
    : info_(std::move(info)), kernel_tier_(best_kernel_tier()) {
    error_out = 0;
    if (!info_) {
        error_out = kFailure;
        return;
    }
    version_ = clamp_to_int32(info_->get_info(FileVersion), INT32_MIN);
    if (version_ < kFirstFrameVersion) {
        error_out = kFailure;
        return;
    }
    info_->get_info(PcmFormat, address_parameter(&format_));
    block_align_ = clamp_to_int32(info_->get_info(BlockAlign), INT32_MIN);
    // A damaged header can claim any total; the block counters of the
    // interface are int32, so the range is kept inside 0 … INT32_MAX.
    const int32_t total = clamp_to_int32(info_->get_info(TotalBlocks), 0);
    range_ = BlockRange::from_request(total, start_block, finish_block);
}

FrameDecoder::~FrameDecoder() = default;

int32_t FrameDecoder::initialise() {
    if (initialised_) return init_error_;
    initialised_ = true;
    init_error_ = build_parts();
    if (init_error_ != 0) return init_error_;
    return seek(0);
}

// Sizes the ring and builds the reader and the two predictors. Any failure
// leaves the decoder failed for good: later calls return the same code and
// never decode with a part missing.
int32_t FrameDecoder::build_parts() {
    blocks_per_frame_ = info_->get_info(BlocksPerFrame);
    total_frames_ = std::max<int64_t>(info_->get_info(TotalFrames), 0);
    silence_byte_ = info_->get_info(BitsPerSample) == 8 ? 0x7F : 0x00;
    if (blocks_per_frame_ <= 0 || block_align_ <= 0) return kNoBitReader;

    // Computed in 64 bits: the product overflows 32 bits for damaged headers.
    const int64_t ring_bytes = (blocks_per_frame_ + kRingSlackBlocks) * block_align_;
    const int64_t reserve_bytes = kReserveBlocks * block_align_;
    if (ring_bytes + reserve_bytes > kMaxRingBytes) return kNoBuffer;
    if (!ring_.create(static_cast<int32_t>(ring_bytes), static_cast<int32_t>(reserve_bytes))) return kNoBuffer;

    try {
        reader_ = create_bit_reader(*this, version_);
        range_reader_ = dynamic_cast<RangeBitReader*>(reader_.get());
        if (range_reader_ == nullptr) return kNoBitReader;

        const auto level = clamp_to_int32(info_->get_info(CompressionLevel), INT32_MIN);
        if (version_ < kJointStereoVersion) {
            predictor_x_ = std::make_unique<Predictor3930>(level, version_, kernel_tier_);
            predictor_y_ = std::make_unique<Predictor3930>(level, version_, kernel_tier_);
        } else {
            predictor_x_ = std::make_unique<Predictor3950>(level, version_, kernel_tier_);
            predictor_y_ = std::make_unique<Predictor3950>(level, version_, kernel_tier_);
        }
    } catch (...) {
        // An unsupported level (the predictors throw 1) or an allocation
        // failure: reported like a missing reader.
        predictor_x_.reset();
        predictor_y_.reset();
        return kNoBitReader;
    }
    return kSuccess;
}

int32_t FrameDecoder::get_data(void* destination, int32_t blocks, int32_t* blocks_out) {
    if (blocks_out != nullptr) *blocks_out = 0;
    const int32_t r = initialise();
    if (r != 0) return r;
    // Delivering into nowhere would leave the bytes in the ring while the
    // counters moved on.
    if (destination == nullptr && blocks > 0) return kAbsentArgument;
    return deliver(static_cast<uint8_t*>(destination), blocks, blocks_out);
}

// The body of get_data; a null destination discards the blocks instead of
// copying them (the skip of a seek).
int32_t FrameDecoder::deliver(uint8_t* destination, int32_t blocks, int32_t* blocks_out) {
    const int64_t wanted = std::clamp<int64_t>(int64_t{range_.finish_block} - current_block_, 0, std::max(blocks, 0));
    int64_t remaining = wanted;
    int32_t result = 0;
    while (remaining > 0) {
        const int32_t r = fill_ring(remaining);
        if (r != 0) result = r;
        const int64_t n = std::min(remaining, available_blocks_);
        if (n <= 0) break;
        const auto bytes = static_cast<int32_t>(n * block_align_);
        if (destination != nullptr) {
            ring_.get(destination, bytes);
            destination += bytes;
        } else {
            ring_.remove_head(bytes);
        }
        remaining -= n;
        available_blocks_ -= n;
    }
    current_block_ += wanted - remaining;
    if (blocks_out != nullptr) *blocks_out = static_cast<int32_t>(wanted - remaining);
    return result;
}

int32_t FrameDecoder::seek(int32_t block) {
    const int32_t r = initialise();
    if (r != 0) return r;
    const int64_t target = range_.seek_target(block);

    // A target among the blocks already checked and waiting in the ring (a
    // skip forward within the frame being played) is reached by dropping the
    // blocks before it: decoding the frame again would give the same bytes,
    // at the cost of a whole frame.
    if (target >= current_block_ && target - current_block_ < available_blocks_) {
        const int64_t drop = target - current_block_;
        ring_.remove_head(static_cast<int32_t>(drop * block_align_));
        available_blocks_ -= drop;
        current_block_ = target;
        return kSuccess;
    }

    // Silence or an error left over from the frame being decoded belongs to
    // the old position; decoding restarts at a frame start.
    pending_silence_ = 0;
    frame_error_ = false;
    const int64_t frame = target / blocks_per_frame_;
    current_block_ = frame * blocks_per_frame_;
    current_frame_ = frame;
    available_blocks_ = 0;
    decoded_blocks_ = frame * blocks_per_frame_;
    ring_.reset();

    const int32_t positioned = position_at_frame(frame);
    if (positioned != 0) return positioned;

    const auto skip = static_cast<int32_t>(target % blocks_per_frame_);
    if (skip == 0) return kSuccess;
    int32_t skipped = 0;
    deliver(nullptr, skip, &skipped);
    return skipped < skip ? kFailure : kSuccess;
}

int32_t FrameDecoder::position_at_frame(int64_t frame) {
    const int64_t offset = info_->get_info(FrameByteOffset, frame);
    const int64_t first = info_->get_info(FrameByteOffset, 0);
    // The reader's words line up with the 32-bit words of the frame data,
    // counted from the first frame. A damaged seek table can put a frame
    // before the first one: the remainder is then taken non-negative so the
    // bit index stays inside the first word.
    int64_t r = (offset - first) % 4;
    if (r < 0) r += 4;
    // The offset is a 32-bit table entry plus the stream's offset, so the
    // position is 64-bit: frames of large files lie past 2 GiB.
    const int64_t start = offset - r;
    if (start < 0) return kShortRead;
    return reader_->fill_at(start, static_cast<int32_t>(8 * r));
}

int64_t FrameDecoder::frame_blocks(int64_t frame) {
    if (frame < 0 || frame > INT32_MAX) return -1;
    const int64_t blocks = info_->get_info(FrameBlocks, frame);
    // A damaged header can give the last frame more blocks than a frame
    // holds; the ring is sized for one frame, so decoding stops at a frame's
    // length and the blocks beyond it are never delivered.
    return blocks < 0 ? -1 : std::min(blocks, blocks_per_frame_);
}

void FrameDecoder::write_silence(int64_t blocks) {
    int64_t bytes = blocks * block_align_;
    while (bytes > 0) {
        // Filling up to the wrap mark in one piece commits the same bytes as
        // committing them one at a time.
        const auto piece = static_cast<int32_t>(std::min<int64_t>(bytes, ring_.bytes_before_wrap()));
        std::fill_n(ring_.write_pointer(), piece, silence_byte_);
        ring_.commit(piece);
        bytes -= piece;
    }
}

int32_t FrameDecoder::fill_ring(int64_t wanted) {
    int32_t result = 0;
    int64_t room = ring_.free_space() / block_align_;
    // Decoding stops at the first frame end that makes enough blocks
    // deliverable: a seek must not pay for the frame after its target, nor
    // a call for a frame that nobody has asked for yet.
    while (room > 0 && available_blocks_ < wanted) {
        if (pending_silence_ > 0) {
            const int64_t n = std::min(room, pending_silence_);
            write_silence(n);
            room -= n;
            pending_silence_ -= n;
            available_blocks_ += n;
            decoded_blocks_ += n;
            if (room <= 0 || available_blocks_ >= wanted) return result;
        }

        const int64_t blocks = frame_blocks(current_frame_);
        if (blocks < 0) return result;
        const int64_t offset = decoded_blocks_ % blocks_per_frame_;
        const auto count = static_cast<int32_t>(std::max<int64_t>(std::min(room, blocks - offset), 0));
        if (offset == 0) begin_frame();
        decode_blocks(count);
        const bool finished = offset + count >= blocks;
        if (finished) end_frame();

        if (frame_error_) {
            if (finished) {
                available_blocks_ -= frame_blocks(current_frame_ - 1);  // undoes end_frame
            } else {
                current_frame_ += 1;
            }
            // Only the blocks of the damaged frame that actually reached the
            // ring are taken back: a frame that stopped early but still
            // counted as finished has fewer than its length there, and
            // removing its full length would eat blocks of earlier frames
            // that are still waiting for delivery.
            const int64_t drop = decoded_blocks_ - blocks_per_frame_ * (current_frame_ - 1);
            ring_.remove_tail(static_cast<int32_t>(drop * block_align_));
            if (current_frame_ < total_frames_) position_at_frame(current_frame_);
            pending_silence_ += blocks;
            decoded_blocks_ = blocks_per_frame_ * (current_frame_ - 1);
            result = kDamagedFrame;
            notify(current_frame_ - 1, true);
        } else if (finished) {
            notify(current_frame_ - 1, false);
        }
        room = ring_.free_space() / block_align_;
    }
    return result;
}

// Called before the next frame begins, so crc_ still covers this frame's
// samples (those written before it stopped, if it stopped early).
void FrameDecoder::notify(int64_t frame, bool damaged) {
    if (listener_ == nullptr) return;
    // A frame that passed ends where the next one would begin; a damaged
    // one has already sent the reader on to the next frame's table entry.
    const int64_t next_bit = damaged ? -1 : reader_->bit_position();
    listener_->frame_span(static_cast<int32_t>(frame), frame_start_bit_, next_bit);
    listener_->frame_decoded(static_cast<int32_t>(frame), computed_check());
    listener_->frame_checked(static_cast<int32_t>(frame), damaged);
}

void FrameDecoder::begin_frame() {
    frame_start_bit_ = reader_->bit_position();
    crc_ = 0xFFFFFFFFu;
    stored_crc_ = range_reader_->decode_typed(0, 0);
    frame_error_ = false;
    pending_silence_ = 0;
    frame_flags_ = 0;
    if (stored_crc_ & 0x80000000u) frame_flags_ = range_reader_->decode_typed(0, 0);
    stored_crc_ &= 0x7FFFFFFFu;
    predictor_x_->flush();
    predictor_y_->flush();
    range_reader_->reset_state(state_x_);
    range_reader_->reset_state(state_y_);
    range_reader_->start_frame();
    last_x_ = 0;
}

void FrameDecoder::end_frame() {
    available_blocks_ += frame_blocks(current_frame_);
    current_frame_ += 1;
    range_reader_->finish_frame();
    const uint32_t check = (~crc_) >> 1;
    if (check != stored_crc_) frame_error_ = true;
}

int64_t FrameDecoder::get_info(int32_t key, int64_t parameter1, int64_t parameter2) {
    int64_t answer = 0;
    const auto current = static_cast<int32_t>(current_block_);
    if (answer_range_key(range_, current, block_align_, *info_, key, parameter1, parameter2, &answer)) {
        return answer;
    }
    switch (key) {
        case DecoderFrameBitrate: return info_->get_info(FrameBitrate, current_frame_);
        case DecoderFrame: return current_frame_;
        default: return info_->get_info(key, parameter1, parameter2);
    }
}

}  // namespace noxa_ape
