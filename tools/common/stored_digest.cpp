#include "stored_digest.h"

#include <algorithm>
#include <vector>

#include "container/header_parser.h"
#include "source_reader.h"

namespace noxa_tool {
namespace {

constexpr uint32_t kBufferBytes = 1 << 16;

// Feeds length bytes from offset into md5; false when the source ends first.
bool digest_range(noxa_ape::ByteSource* source, int64_t offset, int64_t length, Md5& md5,
                  std::vector<uint8_t>& buffer) {
    // The buffer must hold kBufferBytes. A length of 150000 is read as 65536, 65536 and 18928
    // bytes; a length of 0 reads nothing and succeeds.
    while (length > 0) {
        const auto count = static_cast<uint32_t>(std::min<int64_t>(length, kBufferBytes));
        if (!read_at(source, offset, buffer.data(), count)) return false;
        md5.update(buffer.data(), count);
        offset += count;
        length -= count;
    }
    return true;
}

bool all_zero(const uint8_t* bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte == 0; });
}

}  // namespace

DigestCheck check_stored_digest(noxa_ape::ByteSource* source, const noxa_ape::FileInfoRecord& record) {
    DigestCheck check;
    const noxa_ape::Descriptor* descriptor = record.descriptor.get();
    if (source == nullptr || descriptor == nullptr || record.version < noxa_ape::kDescriptorLayoutVersion) {
        return check;
    }
    // Writers that do not compute the digest leave its bytes zero.
    if (all_zero(descriptor->md5, sizeof descriptor->md5)) return check;
    std::copy(descriptor->md5, descriptor->md5 + sizeof descriptor->md5, check.stored.begin());

    // Every length is a 32-bit field of the file (the frame data two of
    // them), so the sums below cannot overflow 64 bits.
    const int64_t header_at = int64_t{record.stream_offset} + descriptor->descriptor_bytes;
    const int64_t seek_table_at = header_at + descriptor->header_bytes;
    const int64_t audio_at = seek_table_at + descriptor->seek_table_bytes;
    const int64_t frame_data_bytes =
        (static_cast<int64_t>(descriptor->frame_data_bytes_high) << 32) | descriptor->frame_data_bytes;
    const int64_t audio_bytes =
        int64_t{descriptor->stored_header_bytes} + frame_data_bytes + descriptor->terminating_bytes;

    const int64_t size = source->size();
    if (size > 0 && audio_at + audio_bytes > size) {
        // Digesting what is there could not match; nothing needs reading.
        check.state = DigestState::kMismatch;
        check.truncated = true;
        return check;
    }
    Md5 md5;
    std::vector<uint8_t> buffer(kBufferBytes);
    const bool complete = digest_range(source, audio_at, audio_bytes, md5, buffer) &&
                          digest_range(source, header_at, descriptor->header_bytes, md5, buffer) &&
                          digest_range(source, seek_table_at, descriptor->seek_table_bytes, md5, buffer);
    check.computed = md5.finish();
    check.truncated = !complete;
    check.state = complete && check.computed == check.stored ? DigestState::kMatch : DigestState::kMismatch;
    return check;
}

const char* digest_state_name(DigestState state) {
    switch (state) {
        case DigestState::kMatch: return "ok";
        case DigestState::kMismatch: return "mismatch";
        // Falls through to the return below, which also serves a value outside the enum.
        case DigestState::kAbsent: break;
    }
    return "absent";
}

}  // namespace noxa_tool
