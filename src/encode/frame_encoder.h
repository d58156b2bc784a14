#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/file_encoder.h"
#include "encode/predictor_encoder.h"
#include "encode/range_encoder.h"

namespace noxa_ape {

// Frame flags: a stereo frame whose channels are both silent (they are then
// also equal), one whose channels are equal (Y is 0 and X is coded alone),
// and a mono frame that is silent.
constexpr uint32_t kFrameSilentStereo = 7;
constexpr uint32_t kFramePseudoStereo = 4;
constexpr uint32_t kFrameSilentMono = 1;

// Writes the frames of version 3950 and later. A frame is, in stream order
// (the bytes of each 32-bit word from the most significant down): the check
// word (the CRC-32 of its PCM bytes shifted right by one, bit 31 announcing a
// flags word), the flags word if any, and the range-coded residuals in the
// frame decoder's order. It starts on a byte and ends where the decoder's
// reading of it ends, so frames are independent of where they land and
// follow each other at once.
//
// An encoder keeps its buffers from frame to frame and allocates only when
// a frame is longer than any before.
class FrameEncoder {
public:
    // Throws the integer 1 for a level outside 1000 … 5000 (the caller
    // checks the format); std::bad_alloc when memory is exhausted.
    FrameEncoder(const EncodeFormat& format, int32_t level, int32_t version, KernelTier tier);

    // Appends the frame of blocks blocks of packed PCM (the file's own
    // layout) to out; returns the frame flags it carries (0 for none).
    uint32_t encode(const uint8_t* pcm, int32_t blocks, ByteBuffer* out);

    // Whether silent frames and frames of equal channels are marked (as
    // every real file of this generation marks them), or coded like any
    // other, as files of encoders that do not mark them are.
    void mark_special_frames(bool mark) { mark_special_ = mark; }

private:
    void split(const uint8_t* pcm, int32_t blocks);
    uint32_t frame_flags(int32_t blocks) const;
    void code_residuals(int32_t blocks, uint32_t flags, ByteBuffer* out);

    EncodeFormat format_;
    int32_t version_;
    PredictorEncoder x_;
    PredictorEncoder y_;
    RangeEncoder coder_;
    bool mark_special_ = true;
    // The channel values of the frame (X and Y, as the decoder's sample
    // writer combines them), then the residuals. X's values follow a
    // leading 0, so that from its start they are Y's companions: the
    // previous block's X, none before the first.
    int32_t* x_values() { return x_with_lead_.data() + 1; }
    const int32_t* x_values() const { return x_with_lead_.data() + 1; }
    std::vector<int32_t> x_with_lead_;
    std::vector<int32_t> y_values_;
    std::vector<int32_t> x_residuals_;
    std::vector<int32_t> y_residuals_;
};

}  // namespace noxa_ape
