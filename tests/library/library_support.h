#pragma once
// Helpers of the public library's suite: files written by the fixture,
// readers held by RAII, and whole reads in one layout.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixture/file_writer.h"
#include "noxa_ape/noxa_ape_file.h"

namespace noxa_test {

struct ReaderDeleter {
    void operator()(noxa_ape_reader* reader) const { noxa_ape_reader_destroy(reader); }
};
using Reader = std::unique_ptr<noxa_ape_reader, ReaderDeleter>;

// A reader over bytes (which must outlive it); fails the test when it
// does not open.
Reader open_memory(const std::vector<uint8_t>& bytes);

// A small file of music at 44.1 kHz, in frames of 8,192 blocks from version
// 3980 on (older versions fix their own).
noxa_fixture::WrittenFile small_file(int32_t version = 3990, int32_t channels = 2, int32_t bits = 16,
                                     int32_t blocks = 30000);

// Everything from the read position to the end in layout, read in pieces
// of piece blocks; the damaged frames the reads named, in order.
struct WholeRead {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> damaged_frames;
    int last_code = NOXA_APE_OK;
};
WholeRead read_to_end(noxa_ape_reader* reader, int layout, uint32_t piece = 4096);

// The path of a new file in a fresh temporary folder, removed with it.
class ScratchFile {
public:
    explicit ScratchFile(const std::vector<uint8_t>& bytes);
    ~ScratchFile();
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

}  // namespace noxa_test
