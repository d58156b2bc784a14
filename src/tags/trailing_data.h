#pragma once
// The bytes that followed the audio in the encoder's input (a LIST chunk, an
// XMP packet, a pad byte), which a file keeps behind its frames so that
// decoding can give the WAV file back whole.
#include <cstdint>

#include "container/byte_source.h"
#include "container/file_info_record.h"

namespace noxa_ape {

// Where they lie in the file, how many of them are there, and how many the
// headers declare (more than are there when the file was cut short).
struct TrailingData {
    int64_t offset = 0;
    int64_t present = 0;
    int64_t declared = 0;
};

// The current layout gives the length of every part in front of them; the
// old one does not, and there they are the last bytes before the tags at
// the end of the file. record is the parsed information of source.
TrailingData locate_trailing_data(ByteSource* source, const FileInfoRecord& record);

}  // namespace noxa_ape
