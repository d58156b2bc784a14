#pragma once
#include <algorithm>
#include <cstdint>

namespace noxa_ape {

// The frames that cover a block range [first_block, finish_block) of a
// file, counted in absolute frame numbers, and the blocks of each frame that
// lie inside the range: all of a frame's blocks except in the range's first
// and last frame.
struct FramePlan {
    int64_t first_block = 0;
    int64_t finish_block = 0;
    int64_t blocks_per_frame = 1;

    int64_t first_frame() const { return first_block / blocks_per_frame; }
    int64_t end_frame() const {
        return finish_block > first_block ? (finish_block - 1) / blocks_per_frame + 1 : first_frame();
    }
    int64_t frame_count() const { return end_frame() - first_frame(); }
    int64_t frame_begin(int64_t frame) const { return std::max(first_block, frame * blocks_per_frame); }
    int64_t frame_end(int64_t frame) const { return std::min(finish_block, (frame + 1) * blocks_per_frame); }
    int32_t frame_blocks(int64_t frame) const { return static_cast<int32_t>(frame_end(frame) - frame_begin(frame)); }
};

}  // namespace noxa_ape
