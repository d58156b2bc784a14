#pragma once
#include <cstdint>

#include "container/byte_source.h"
#include "container/file_info_record.h"

namespace noxa_ape {

// First version whose stream starts with a descriptor followed by a header;
// older files start with a single 32-byte header.
constexpr int32_t kDescriptorLayoutVersion = 3980;
// Versions up to this one store a bit table behind the seek table.
constexpr int32_t kLastBitTableVersion = 3800;

// Fills record from everything in front of the first frame: stream location,
// headers of either layout, seek table, bit table and stored WAV header, and
// the derived sizes. Answers 0; -1 when no stream is found, the start bytes
// are wrong, an old header gives no frames or a table is refused (longer
// than the source, or not allocatable); 5000 when source or record is absent.
int32_t parse_header(ByteSource* source, FileInfoRecord* record);

// Frame length of an old-layout file, fixed by its version and level.
int32_t legacy_blocks_per_frame(uint16_t version, int32_t compression_level);

}  // namespace noxa_ape
