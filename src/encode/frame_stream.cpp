/*
 * Buffers the frames' bytes with each 32-bit word reversed and passes them on in large pieces, to
 * the digest first and then to the sink. position_ counts stream bytes and its low two bits index
 * partial_, where an unfinished word waits for the next append; finish must come last to pad it
 * out.
 */
#include "frame_stream.h"

namespace noxa_ape {
namespace {

// The sink takes the frames in pieces of about this size.
constexpr size_t kChunkBytes = 1u << 18;

}  // namespace

FrameStream::FrameStream(EncodedSink& sink, RunningDigest& digest) : sink_(sink), digest_(digest) {
    // Four to spare: the word completed first in append can fill the chunk, and one more goes in
    // before the size is tested.
    buffer_.reserve(kChunkBytes + 4);
}

bool FrameStream::append(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    // Complete the word begun by the frame before.
    while (i < count && (position_ & 3u) != 0) {
        partial_[position_ & 3u] = bytes[i++];
        if ((++position_ & 3u) == 0) {
            for (int k = 3; k >= 0; --k) buffer_.push_back(partial_[k]);
        }
    }
    for (; count - i >= 4; i += 4, position_ += 4) {
        const uint8_t* word = bytes + i;
        buffer_.push_back(word[3]);
        buffer_.push_back(word[2]);
        buffer_.push_back(word[1]);
        buffer_.push_back(word[0]);
        if (buffer_.size() >= kChunkBytes && !emit()) return false;
    }
    for (; i < count; ++i) partial_[position_++ & 3u] = bytes[i];
    return buffer_.size() < kChunkBytes || emit();
}

bool FrameStream::emit() {
    if (buffer_.empty()) return true;
    digest_.update(buffer_.data(), buffer_.size());
    stored_ += buffer_.size();
    const bool written = sink_.append(buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
}

bool FrameStream::finish() {
    if (position_ > 0) {
        const uint8_t zeros[4] = {0, 0, 0, 0};
        // At position 10 two zeros, at position 8 four.
        const size_t padding = 4 - static_cast<size_t>(position_ & 3u);
        if (!append(zeros, padding)) return false;
    }
    return emit();
}

}  // namespace noxa_ape
