#pragma once
#include <cstdint>

#include "container/byte_source.h"
#include "container/file_info_record.h"
#include "container/info_source.h"

namespace noxa_ape {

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
    ByteSource* source_ = nullptr;
    FileInfoRecord record_;
};

}  // namespace noxa_ape
