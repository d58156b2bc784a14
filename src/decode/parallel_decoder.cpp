/*
 * Hands out the PCM of a block range in frame order, taking frames from worker threads where it
 * can and decoding them on the calling thread otherwise. The first read starts the workers, so a
 * seek starts no threads itself. read_blocks is the one path to the data: it calls next_frame when
 * the current frame is used up, and get_data copies what it points at. The PCM lies in a worker's
 * slot or in own_frame_, and a slot is kept until the next frame is asked for. Once set, failure_
 * and ended_ hold until restart clears them.
 */
#include "decode/parallel_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/frame_decoder.h"

namespace noxa_ape {
namespace {

// Frame buffers beyond one per worker may hold this much PCM in all (or
// two frames, when one is longer).
constexpr int64_t kSpareFrameBytes = int64_t{16} << 20;

constexpr int32_t kFirstRangeCodedVersion = 3900;
constexpr int32_t kFirstFrameDecoderVersion = 3930;

std::thread start_std_thread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace

// The version alone decides outside 3900 to 3929. Within that span the level must be one of the
// four as well: version 3920 splits at level 2000 but not at 5000.
bool ParallelDecoder::frames_split(InfoSource& info) {
    const int64_t version = info.get_info(FileVersion);
    if (version >= kFirstFrameDecoderVersion) return true;
    if (version < kFirstRangeCodedVersion) return false;
    const int64_t level = info.get_info(CompressionLevel);
    return level == 1000 || level == 2000 || level == 3000 || level == 4000;
}

// The opener is moved into the decoder only after the reader's cursor exists, because the workers
// need it again later. error starts as kNoBuffer, which the caller gets when the decoder object
// itself cannot be allocated.
std::unique_ptr<ParallelDecoder> ParallelDecoder::open(SourceOpener opener, const Options& options,
                                                       int32_t* error_out) {
    int32_t error = kNoBuffer;
    std::unique_ptr<ParallelDecoder> decoder(new (std::nothrow) ParallelDecoder());
    if (decoder) decoder->primary_ = FrameCursor::open(opener, options.tier, &error);
    if (error_out != nullptr) *error_out = error;
    if (!decoder || !decoder->primary_) return nullptr;
    decoder->opener_ = std::move(opener);
    decoder->options_ = options;
    if (!decoder->options_.start_thread) decoder->options_.start_thread = start_std_thread;
    decoder->plan_geometry();
    decoder->restart(decoder->range_.start_block);
    return decoder;
}

void ParallelDecoder::plan_geometry() {
    ApeDecoder& info = primary_->decoder();
    const auto total = static_cast<int32_t>(std::clamp<int64_t>(info.get_info(TotalBlocks), 0, INT32_MAX));
    range_ = BlockRange::from_request(total, options_.start_block, options_.finish_block);
    block_align_ = primary_->block_align();
    const int64_t blocks_per_frame = primary_->blocks_per_frame();
    // At least 1, because get_info divides by it. Whether the file gave a usable length is judged
    // below from the unclamped value.
    plan_.blocks_per_frame = std::max<int64_t>(blocks_per_frame, 1);
    frame_bytes_ = plan_.blocks_per_frame * block_align_;
    // A frame buffer is never larger than the frame decoder's own ring may
    // be; a header that claims more gets the decoder's refusal instead.
    split_ = frames_split(info) && blocks_per_frame > 0 && block_align_ > 0 &&
             frame_bytes_ <= FrameDecoder::kMaxRingBytes;
}

ParallelDecoder::~ParallelDecoder() = default;

// Returns to the state before the first read, with the plan beginning at first_block. Destroying
// the workers makes a release of the held slot needless, and frame_pcm_ is cleared because it may
// have pointed into that slot. An empty plan counts as ended at once.
void ParallelDecoder::restart(int64_t first_block) {
    workers_.reset();
    holding_slot_ = false;
    plan_.first_block = first_block;
    plan_.finish_block = range_.finish_block;
    index_ = -1;
    frame_pcm_ = nullptr;
    frame_blocks_ = 0;
    delivered_in_frame_ = 0;
    previous_ = FrameResult{};
    ended_ = plan_.frame_count() <= 0;
    failure_ = kSuccess;
    current_block_ = first_block;
    started_ = false;
    primary_->forget_position();
}

void ParallelDecoder::start_workers() {
    // Set before anything can fail, so a failed start is not tried again until restart.
    started_ = true;
    const int64_t frames = plan_.frame_count();
    if (split_ && options_.workers > 1 && frames > 1) {
        const auto threads = static_cast<int32_t>(std::min<int64_t>(options_.workers, frames));
        int64_t slots = options_.frames_in_flight;
        if (slots <= 0) {
            // With 4 workers and frames of 1 MiB this gives min(8, 4 + 16) = 8 slots; with frames
            // of 8 MiB it gives min(8, 4 + 2) = 6. A range of 5 frames then cuts either to 5.
            slots = std::min<int64_t>(2 * int64_t{threads},
                                      threads + std::max<int64_t>(2, kSpareFrameBytes / frame_bytes_));
        }
        slots = std::min(slots, frames);
        try {
            workers_ = std::make_unique<FrameWorkers>(opener_, options_.tier, plan_, frame_bytes_, threads,
                                                      static_cast<int32_t>(slots), options_.start_thread);
        } catch (...) {
            workers_.reset();
        }
        // No thread or no buffer: the frames are decoded in order here.
        if (workers_ && (workers_->threads() == 0 || workers_->slots() == 0)) workers_.reset();
        if (workers_) return;
    }
    // In order, one frame at a time. A frame length beyond what a decoder
    // accepts is left to the decoder to refuse.
    const int64_t bytes = std::clamp<int64_t>(frame_bytes_, 16, FrameDecoder::kMaxRingBytes);
    own_frame_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    // Kept rather than returned: no frame is held yet, so read_blocks calls next_frame, which
    // stops on failure_, and returns the code.
    if (!own_frame_) failure_ = kNoBuffer;
}

void ParallelDecoder::release_frame() {
    // The slot is named by index_, so this has to run before next_frame advances it.
    if (holding_slot_ && workers_) workers_->release(index_);
    holding_slot_ = false;
}

FrameResult ParallelDecoder::decode_in_order(int64_t frame, uint8_t* destination) {
    if (frame == plan_.first_frame()) return primary_->decode(plan_, frame, true, destination);
    // Decoding in one pass would have gone straight on from the frame
    // before: decode that one again from its table position first, where it
    // began in that pass too (it was taken only because it did).
    if (primary_->last_frame() != frame - 1) {
        // The frame before is decoded into the same destination, since its PCM is not wanted and
        // the requested frame overwrites it. If it fails, its error is passed on under the
        // requested frame's number.
        FrameResult before = primary_->decode(plan_, frame - 1, true, destination);
        if (before.error != kSuccess) {
            before.frame = frame;
            return before;
        }
    }
    return primary_->decode(plan_, frame, false, destination);
}

bool ParallelDecoder::next_frame() {
    release_frame();
    if (ended_ || failure_ != kSuccess) return false;
    ++index_;
    if (index_ >= plan_.frame_count()) {
        ended_ = true;
        return false;
    }
    const int64_t frame = plan_.first_frame() + index_;
    FrameResult result;
    uint8_t* pcm = own_frame_.get();
    if (workers_) {
        bool decoded = false;
        FrameWorkers::Slot& slot = workers_->wait(index_, &decoded);
        // Marked as held before the result is judged, so the slot is given back by the next call
        // even when the frame turns out to be unusable.
        holding_slot_ = true;
        pcm = slot.pcm.get();
        const FrameResult& taken = slot.result;
        // A frame decoded from its table position is what one pass gives
        // where that pass would also have begun it there: at the range's
        // start, after a damaged frame (the decoders then reposition through
        // the table) or where the frame before ended exactly at that bit.
        const bool joins = index_ == 0 || previous_.damaged ||
                           (taken.start_bit >= 0 && taken.start_bit == previous_.next_bit);
        // If the frame before ended at bit 8000, a worker's frame that began at 8000 is taken,
        // while one that began at 8032 is decoded again here. That second decoding writes into the
        // same slot, so delivery reads from pcm either way.
        if (decoded && taken.error == kSuccess && !taken.read_fault && joins) {
            result = taken;
        } else {
            result = decode_in_order(frame, pcm);
        }
    } else {
        result = decode_in_order(frame, pcm);
    }
    // Kept for the join test of the next frame and for the damage check in read_blocks.
    previous_ = result;
    if (result.error != kSuccess) {
        failure_ = result.error;
        return false;
    }
    if (listener_ != nullptr && (result.blocks > 0 || result.damaged)) {
        listener_->frame_span(static_cast<int32_t>(frame), result.start_bit, result.next_bit);
        listener_->frame_checked(static_cast<int32_t>(frame), result.damaged);
    }
    // Only the following call stops on this; the blocks of the present frame are still delivered.
    if (result.ended(plan_.frame_blocks(frame))) ended_ = true;
    frame_pcm_ = pcm;
    frame_blocks_ = result.blocks;
    delivered_in_frame_ = 0;
    return result.blocks > 0;
}

int32_t ParallelDecoder::read_blocks(int32_t max_blocks, const uint8_t** data, int32_t* blocks) {
    *data = nullptr;
    *blocks = 0;
    if (!started_) start_workers();
    int32_t code = kSuccess;
    if (delivered_in_frame_ >= frame_blocks_) {
        if (!next_frame()) return failure_;
        // Reported by the call that moves onto the frame; further reads from the same frame return
        // kSuccess.
        if (previous_.damaged) code = kDamagedFrame;
    }
    // Never crosses a frame boundary: with 30 blocks left in the frame, a request for 100 gets 30.
    // A negative request counts as 0.
    const int32_t n = std::min(std::max(max_blocks, 0), frame_blocks_ - delivered_in_frame_);
    *data = frame_pcm_ + static_cast<size_t>(delivered_in_frame_) * static_cast<size_t>(block_align_);
    *blocks = n;
    delivered_in_frame_ += n;
    current_block_ += n;
    return code;
}

int32_t ParallelDecoder::get_data(void* destination, int32_t blocks, int32_t* blocks_out) {
    if (blocks_out != nullptr) *blocks_out = 0;
    if (destination == nullptr && blocks > 0) return kAbsentArgument;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t code = kSuccess;
    int32_t delivered = 0;
    while (delivered < blocks) {
        const uint8_t* data = nullptr;
        int32_t n = 0;
        const int32_t r = read_blocks(blocks - delivered, &data, &n);
        // A damage code is remembered while later frames go on being copied, so a success after it
        // does not hide it. A failure that ended decoding takes precedence in the final return.
        if (r != kSuccess) code = r;
        if (n <= 0) break;
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(block_align_);
        std::memcpy(out, data, bytes);
        out += bytes;
        delivered += n;
    }
    if (blocks_out != nullptr) *blocks_out = delivered;
    return failure_ != kSuccess ? failure_ : code;
}

int32_t ParallelDecoder::seek(int32_t block) {
    // Nothing is decoded here, so trouble at the new position shows up in the next read.
    restart(range_.seek_target(block));
    return kSuccess;
}

int64_t ParallelDecoder::get_info(int32_t key, int64_t parameter1, int64_t parameter2) {
    ApeDecoder& info = primary_->decoder();
    int64_t answer = 0;
    const auto current = static_cast<int32_t>(current_block_);
    // Keys that depend on the range are answered first; the rest go to the reader's own decoder,
    // except the two that need the delivery position. That decoder may stand elsewhere, so the
    // frame is worked out from current_block_: block 150000 at 73728 blocks per frame lies in
    // frame 2.
    if (answer_range_key(range_, current, block_align_, info, key, parameter1, parameter2, &answer)) return answer;
    const int64_t frame = current_block_ / plan_.blocks_per_frame;
    switch (key) {
        case DecoderFrameBitrate: return info.get_info(FrameBitrate, frame);
        case DecoderFrame: return frame;
        default: return info.get_info(key, parameter1, parameter2);
    }
}

}  // namespace noxa_ape
