#pragma once
// A Monkey's Audio file opened for writing out its audio: the PCM format and
// geometry, the WAV header its encoder stored and where the bytes that
// followed the audio lie, and readers of any range of its blocks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/shared_file.h"
#include "container/wave_format.h"
#include "decode/block_reader.h"
#include "tags/trailing_data.h"

namespace noxa_tool {

// Why a file that parses is still refused: its compressed data lies further
// behind the stream's start than the 32-bit seek table can address.
constexpr const char* kBeyondSeekTableMessage =
    "larger than the format allows: its compressed data reaches past the 4 GiB that the seek table can address";

using noxa_ape::TrailingData;

class OpenedFile {
public:
    // Null with *error set when the file is not one that can be decoded.
    static std::unique_ptr<OpenedFile> open(std::shared_ptr<const noxa_ape::SharedFile> file, std::string* error);

    const noxa_ape::WaveFormat& format() const { return format_; }
    int32_t block_align() const { return format_.block_align; }
    int32_t sample_rate() const { return static_cast<int32_t>(format_.sample_rate); }
    int64_t total_blocks() const { return total_blocks_; }
    int64_t pcm_bytes() const { return total_blocks_ * block_align(); }
    int64_t blocks_per_frame() const { return blocks_per_frame_; }
    // Empty when the file stores no header (its encoder was told not to).
    const std::vector<uint8_t>& stored_header() const { return stored_header_; }
    const TrailingData& trailing() const { return trailing_; }
    const std::shared_ptr<const noxa_ape::SharedFile>& file() const { return file_; }

    // A reader of blocks [first, end), which must lie within the file, in
    // order: sequential on the calling thread, or with more than one worker
    // decoding frames on that many threads (the same bytes either way); null
    // with *error set when no decoder can be built.
    std::unique_ptr<noxa_ape::BlockReader> read_blocks(int64_t first, int64_t end, std::string* error,
                                                       int32_t workers = 1) const;

private:
    OpenedFile() = default;

    std::shared_ptr<const noxa_ape::SharedFile> file_;
    noxa_ape::WaveFormat format_;
    int64_t total_blocks_ = 0;
    int64_t blocks_per_frame_ = 0;
    std::vector<uint8_t> stored_header_;
    TrailingData trailing_;
};

}  // namespace noxa_tool
