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
    // FileInfo answers no queries and must be destroyed.
    FileInfo(int32_t& error_out, ByteSource* source);
    ~FileInfo() override;

    int64_t get_info(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) override;

    bool analysed() const { return analysed_; }
    const FileInfoRecord& record() const { return record_; }
    ByteSource* source() const { return source_; }

private:
    bool analysed_ = false;
    ByteSource* source_ = nullptr;
    FileInfoRecord record_;
};

}  // namespace noxa_ape
