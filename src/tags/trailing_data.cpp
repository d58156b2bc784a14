#include "tags/trailing_data.h"

#include <algorithm>

#include "container/header_parser.h"
#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"

namespace noxa_ape {
namespace {

int64_t trailing_offset(ByteSource* source, const FileInfoRecord& record, int64_t declared) {
    const Descriptor* d = record.descriptor.get();
    if (record.version >= kDescriptorLayoutVersion && d != nullptr) {
        const int64_t frame_data = (static_cast<int64_t>(d->frame_data_bytes_high) << 32) | d->frame_data_bytes;
        return int64_t{record.stream_offset} + d->descriptor_bytes + d->header_bytes + d->seek_table_bytes +
               d->stored_header_bytes + frame_data;
    }
    int64_t end = source->size();
    if (read_id3v1_tag(source).present) end -= kId3v1Bytes;
    const ApeTag ape = read_ape_tag(source);
    if (ape.offset >= 0) end = std::min(end, ape.offset);
    return end - declared;
}

}  // namespace

TrailingData locate_trailing_data(ByteSource* source, const FileInfoRecord& record) {
    TrailingData trailing;
    // The parsed total keeps the declared length of the bytes behind the
    // audio, which the file information lowers for a file cut short.
    trailing.declared = std::max<int64_t>(record.pcm_file_bytes - record.wav_header_bytes - record.pcm_data_bytes, 0);
    trailing.offset = trailing_offset(source, record, trailing.declared);
    if (trailing.offset >= 0) {
        trailing.present = std::clamp<int64_t>(source->size() - trailing.offset, 0, trailing.declared);
    } else {
        trailing.offset = 0;  // an old file too short for what it declares
    }
    return trailing;
}

}  // namespace noxa_ape
