#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/file_encoder.h"
#include "encode/running_digest.h"

namespace noxa_ape {

// Lays frames out as the file stores them. Frames are made in stream order
// (the order in which the decoder consumes bytes), while the file holds the
// stream as 32-bit little-endian words whose bytes are consumed from the
// most significant down; a frame begins right where the one before ends,
// often inside a word. So the bytes are turned word by word here, in the
// order they go to the sink, and digested as the file holds them.
class FrameStream {
public:
    FrameStream(EncodedSink& sink, RunningDigest& digest);

    // Stream bytes so far: where the next frame begins, counted from the
    // first frame.
    uint64_t position() const { return position_; }

    // False when the sink refused bytes.
    bool append(const uint8_t* bytes, size_t count);

    // Ends the frame data as real files end it: zeros to the next whole
    // word, or a whole zero word when the last frame ends on one. Nothing
    // when no frame was written. False when the sink refused bytes.
    bool finish();

    // The bytes the file holds for the frames, after finish.
    uint64_t stored_bytes() const { return stored_; }

private:
    bool emit();

    EncodedSink& sink_;
    RunningDigest& digest_;
    uint64_t position_ = 0;
    uint64_t stored_ = 0;
    uint8_t partial_[4] = {0, 0, 0, 0};
    std::vector<uint8_t> buffer_;
};

}  // namespace noxa_ape
