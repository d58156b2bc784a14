#pragma once
#include <cstdint>
#include <memory>

#include "container/file_info.h"
#include "decode/ape_decoder.h"
#include "decode/block_range.h"
#include "decode/legacy_frame_decompressor.h"

namespace noxa_ape {

// The decoder of files before version 3930 (versions above 3920 are
// refused). Decodes one whole frame at a time into a byte buffer and hands
// the bytes out from there. A frame that fails its check is not replaced by
// silence: the get_data or seek that met it returns -1.
class LegacyDecoder final : public ApeDecoder {
public:
    // error_out receives 0, or -1 when the version is above 3920 or the
    // file's geometry cannot be decoded (see check_legacy_geometry).
    // start_block and finish_block select a block range; -1 means the first
    // block and the end of the file.
    LegacyDecoder(int32_t& error_out, std::unique_ptr<FileInfo> info, int32_t start_block, int32_t finish_block);
    ~LegacyDecoder() override;

    int32_t get_data(void* destination, int32_t blocks, int32_t* blocks_out) override;
    int32_t seek(int32_t block) override;
    int64_t get_info(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) override;

private:
    int32_t initialise();
    // Decodes the next frame into the buffer; the frame's block count, 0 at
    // the end of the file, -1 when the frame fails.
    int32_t decode_next_frame();

    // Declared so that destruction releases info first, then the frame
    // decompressor with its channel decoder, then the buffer.
    std::unique_ptr<uint8_t[]> buffer_;
    LegacyFrameDecompressor decompressor_;
    std::unique_ptr<FileInfo> info_;

    int32_t block_align_ = 0;
    int32_t blocks_per_frame_ = 0;
    BlockRange range_;
    bool initialised_ = false;
    int32_t current_block_ = 0;
    int32_t next_frame_ = 0;
    // Undelivered bytes are buffer_[buffered_start_ .. buffered_start_ +
    // buffered_bytes_): a whole number of blocks.
    int64_t buffered_start_ = 0;
    int64_t buffered_bytes_ = 0;
};

}  // namespace noxa_ape
