#pragma once
#include <cstdint>
#include <memory>

#include "container/info_source.h"
#include "container/wave_format.h"
#include "decode/legacy_channel_decoder.h"

namespace noxa_ape {

// Largest frame an old-layout header can describe (294,912 blocks); legacy
// files use 9,216 or 73,728. Anything larger is a damaged header, refused
// before buffers are sized from it.
constexpr int32_t kMaxLegacyBlocksPerFrame = 294912;

// 0 when info describes a file whose frames the legacy path can hold and
// write: 1 to kMaxLegacyBlocksPerFrame blocks per frame, one or two
// channels, and a block align equal to what the sample writer produces per
// block. -1 otherwise.
int32_t check_legacy_geometry(InfoSource& info);

// Turns whole frames of files before version 3930 into PCM bytes and checks
// each against its stored CRC or checksum. Frames may be asked for in any
// order; consecutive ones continue in the bit stream, any other is found
// through the seek table (and the bit table up to version 3800).
class LegacyFrameDecompressor final {
public:
    // 0 on success; kNoInfoSource without info; -1 for a geometry that
    // check_legacy_geometry refuses; the channel decoder's code when its
    // reader or memory could not be had. A failed open leaves it closed.
    int32_t open(InfoSource* info);
    void close();

    // Writes frame frame_index at output (its blocks × block align bytes;
    // output must hold blocks_per_frame × block align) and returns its
    // block count; 0 past the last frame; -1 when the frame fails its check
    // or its header's block count does not fit the arrays.
    int32_t decode_frame(uint8_t* output, int32_t frame_index);

    bool opened() const { return opened_; }
    int32_t frame_blocks(int32_t frame_index) const;

    // Of the last frame decode_frame worked on: the bit its data began at
    // (-1 when it could not be placed) and the bit at which the frame after
    // it would begin when decoded next (-1 when it failed).
    int64_t frame_start_bit() const { return frame_start_bit_; }
    int64_t next_frame_bit() const { return next_frame_bit_; }

private:
    // Places the reader at the frame's first bit; false when the seek table
    // gives no usable position.
    bool position_at_frame(int32_t frame_index);
    // Reads the check value and the frame flags in front of the frame's data.
    void read_frame_header(uint32_t* stored, uint32_t* frame_flags);

    bool opened_ = false;
    int32_t last_frame_ = -1;
    int64_t frame_start_bit_ = -1;
    int64_t next_frame_bit_ = -1;
    InfoSource* info_ = nullptr;
    std::unique_ptr<LegacyChannelDecoder> channel_decoder_;

    // File values that never change while opened.
    int32_t version_ = 0;
    int32_t format_flags_ = 0;
    int32_t channels_ = 0;
    int32_t blocks_per_frame_ = 0;
    int32_t last_frame_blocks_ = 0;
    int32_t total_frames_ = 0;
    int64_t first_frame_offset_ = 0;
    WaveFormat format_;
};

}  // namespace noxa_ape
