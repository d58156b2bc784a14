#pragma once
#include <cstdint>

#include "container/info_source.h"

namespace noxa_ape {

// The optional block range of a decoder and the information keys that both
// decoders answer the same way from it. Blocks are counted from the start of
// the file; the positions a decoder reports are relative to start_block.
struct BlockRange {
    int32_t start_block = 0;
    int32_t finish_block = 0;
    bool range_set = false;

    // Clamps a requested range into a file of total_blocks blocks; a negative
    // start means the first block, a negative finish the end of the file.
    static BlockRange from_request(int32_t total_blocks, int32_t start, int32_t finish);

    // The absolute block a seek to range block `block` lands on: clamped to
    // the last block of the range, then to its first.
    int32_t seek_target(int32_t block) const;

    int32_t length() const { return finish_block - start_block; }
};

// Answers the keys that do not depend on the decoder's way of decoding:
// 2000 to 2003, 2005, and, with a range set, 1011, 1012, 1024 and 1025.
// info is the file information (it answers every file key); current_block is
// the absolute number of the next block to be delivered. Returns false for
// any other key, leaving *answer untouched.
bool answer_range_key(const BlockRange& range, int32_t current_block, int32_t block_align, InfoSource& info,
                      int32_t key, int64_t parameter1, int64_t parameter2, int64_t* answer);

// Kilobits per second of the blocks of the range, from the compressed frame
// lengths that the range touches; 0 when the length is 0 ms or unknown.
int64_t range_average_bitrate(const BlockRange& range, InfoSource& info);

}  // namespace noxa_ape
