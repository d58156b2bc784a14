#include "decode/frame_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"

namespace noxa_ape {

std::unique_ptr<FrameCursor> FrameCursor::open(const SourceOpener& opener, std::optional<KernelTier> tier,
                                               int32_t* error_out) {
    *error_out = kFailure;
    try {
        std::unique_ptr<ByteSource> inner = opener ? opener() : nullptr;
        if (!inner) return nullptr;
        std::unique_ptr<FrameCursor> cursor(new FrameCursor());
        cursor->source_ = std::make_unique<WatchedSource>(std::move(inner));
        cursor->decoder_ = open_decoder(cursor->source_.get(), error_out);
        if (!cursor->decoder_) return nullptr;
        auto* frame_decoder = dynamic_cast<FrameDecoder*>(cursor->decoder_.get());
        cursor->legacy_ = frame_decoder == nullptr;
        if (frame_decoder != nullptr && tier) frame_decoder->set_kernel_tier(*tier);
        ApeDecoder& decoder = *cursor->decoder_;
        cursor->block_align_ = static_cast<int32_t>(std::clamp<int64_t>(decoder.get_info(BlockAlign), 0, INT32_MAX));
        cursor->blocks_per_frame_ = decoder.get_info(BlocksPerFrame);
        // The frame decoder writes its own silence (0x7F for 8-bit files);
        // the legacy decoder's failed frames become true silence, the 8-bit
        // midpoint 0x80, as the tools' sequential reader writes them.
        cursor->silence_byte_ = decoder.get_info(BitsPerSample) == 8 ? 0x80 : 0x00;
        decoder.set_frame_listener(cursor.get());
        *error_out = kSuccess;
        return cursor;
    } catch (...) {
        *error_out = kNoBuffer;
        return nullptr;
    }
}

FrameCursor::~FrameCursor() {
    if (decoder_) decoder_->set_frame_listener(nullptr);
}

void FrameCursor::frame_span(int32_t frame, int64_t start_bit, int64_t next_bit) {
    if (report_ == nullptr || frame != report_->frame) return;
    report_->start_bit = start_bit;
    report_->next_bit = next_bit;
}

void FrameCursor::frame_checked(int32_t frame, bool damaged) {
    if (report_ != nullptr && frame == report_->frame) report_->damaged = damaged;
}

void FrameCursor::write_silence(uint8_t* destination, int32_t blocks) const {
    std::memset(destination, silence_byte_, static_cast<size_t>(blocks) * static_cast<size_t>(block_align_));
}

FrameResult FrameCursor::decode(const FramePlan& plan, int64_t frame, bool from_table, uint8_t* destination) {
    const uint64_t faults = source_->faults();
    FrameResult result;
    try {
        result = decode_blocks(plan, frame, from_table, destination);
    } catch (...) {
        // Nothing in the decoders is meant to throw once they are built; an
        // allocation that fails all the same ends this frame's decoding.
        result.frame = frame;
        result.error = kNoBuffer;
    }
    report_ = nullptr;
    result.read_fault = source_->faults() != faults;
    last_frame_ = result.error == 0 ? frame : -1;
    return result;
}

FrameResult FrameCursor::decode_blocks(const FramePlan& plan, int64_t frame, bool from_table, uint8_t* destination) {
    FrameResult result;
    result.frame = frame;
    report_ = &result;
    const int32_t planned = plan.frame_blocks(frame);
    if (from_table) {
        const uint64_t faults = source_->faults();
        const auto block = static_cast<int32_t>(plan.frame_begin(frame));
        int32_t r = decoder_->seek(block);
        // The legacy decoder's first seek begins with its own seek to block
        // 0, and stops there when frame 0 fails; the decoder is ready then.
        if (legacy_ && r == kFailure && !result.damaged) r = decoder_->seek(block);
        // The legacy decoder decodes the frame as it seeks and refuses the
        // blocks of one that fails its check.
        if (legacy_ && r == kFailure && result.damaged) {
            write_silence(destination, planned);
            result.blocks = planned;
            return result;
        }
        // A seek whose read failed still placed the reader, over the bytes
        // that did arrive: one pass that came to this frame by decoding the
        // one before would have read the same bytes and gone on. Only at the
        // start of the range would one pass have stopped there.
        const bool placed = r == kShortRead && source_->faults() != faults && frame != plan.first_frame();
        if (r != kSuccess && !placed) {
            result.error = r;
            return result;
        }
    }
    int32_t got = 0;
    const int32_t r = decoder_->get_data(destination, planned, &got);
    if (legacy_ && r == kFailure && result.damaged) {
        write_silence(destination, planned);
        result.blocks = planned;
    } else if (r == kSuccess || r == kDamagedFrame) {
        result.blocks = std::max(got, 0);
    } else {
        result.error = r;
    }
    return result;
}

}  // namespace noxa_ape
