#pragma once
#include <cstdint>

namespace noxa_ape {

// Told about every frame whose check is decided, in decoding order: a tool
// that wants to name damaged frames listens here instead of guessing from
// block positions. Called once per frame, never per sample.
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void frame_checked(int32_t frame, bool damaged) = 0;

    // Called just before frame_checked with the check value computed over
    // the samples the frame decoded to, matching the stored one or not. A
    // damaged frame is delivered as silence, so this is what tells two
    // decodes of it apart: a different value means different samples.
    virtual void frame_decoded(int32_t /*frame*/, uint32_t /*check*/) {}

    // Called just before frame_checked with where the frame's data began in
    // the source (an absolute bit position; -1 when the frame could not be
    // placed) and where the frame after it would begin if it were decoded
    // right after this one, without repositioning. Frames decoded apart join
    // up exactly as in one pass when each one's next_bit is the start_bit of
    // the one after it. next_bit means nothing for a damaged frame.
    virtual void frame_span(int32_t frame, int64_t start_bit, int64_t next_bit) {
        static_cast<void>(frame);
        static_cast<void>(start_bit);
        static_cast<void>(next_bit);
    }
};

}  // namespace noxa_ape
