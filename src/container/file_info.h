#pragma once
#include <cstdint>

#include "container/byte_source.h"
#include "container/file_info_record.h"
#include "container/info_source.h"

namespace noxa_ape {

// How far behind the magic a seek-table entry can place a frame.
constexpr int64_t kSeekTableReach = int64_t{1} << 32;

// Where the compressed data ends: the source's size less the terminating
// data. Sources below 2 GiB keep the 32-bit arithmetic of the table's own
// width (a damaged terminating length wraps there as it always did); larger
// ones are computed in 64 bits.
int64_t frame_data_end(int64_t size, int32_t terminating_bytes);

// The file information of one open file: parses the headers once at
// construction and answers every file key. The source is borrowed.
class FileInfo final : public InfoSource {
public:
    // error_out receives 0, or 1002 when the file cannot be parsed; a failed
    // FileInfo must be destroyed (it answers -1 to every key meanwhile).
    FileInfo(int32_t& error_out, ByteSource* source);
    ~FileInfo() override;

    int64_t get_info(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) override;

    bool analysed() const { return analysed_; }
    // The file parsed, but its compressed data reaches further than its
    // 32-bit seek table can: refused with 1002 like a damaged file.
    bool too_large() const { return too_large_; }
    const FileInfoRecord& record() const { return record_; }
    ByteSource* source() const { return source_; }

private:
    bool has_frame(int32_t frame) const;
    bool has_seek_entry(int32_t frame) const;
    int64_t frame_byte_offset(int32_t frame) const;
    int64_t frame_bit_offset(int32_t frame) const;
    int64_t frame_bytes(int32_t frame) const;
    int64_t frame_blocks(int32_t frame) const;
    int64_t frame_bitrate(int32_t frame) const;
    int64_t copy_wav_header(uint8_t* destination, int32_t capacity) const;

    bool analysed_ = false;
    bool too_large_ = false;
    ByteSource* source_ = nullptr;
    FileInfoRecord record_;
};

}  // namespace noxa_ape
