/*
 * Computes the MD5 of the file parts that a descriptor measures out, compares it with the stored
 * value, and can write it into a file held in memory. digest_parts turns the descriptor's lengths
 * into positions, and compute_file_digest feeds those ranges through one Md5. Checking and
 * stamping both go through compute_file_digest, so a stamped file is judged by the rule that
 * stamped it.
 */
#include "verify/stored_digest.h"

#include <algorithm>
#include <vector>

#include "container/file_info.h"
#include "container/header_parser.h"
#include "container/memory_source.h"
#include "container/positioned_read.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kBufferBytes = 1 << 16;
// The digest's place in the descriptor.
constexpr size_t kDigestOffset = 36;

// Feeds length bytes from offset into md5; false when the source ends first.
bool digest_range(ByteSource* source, int64_t offset, int64_t length, Md5& md5, std::vector<uint8_t>& buffer) {
    // A length of 0 reads nothing and succeeds, so an empty part leaves the digest as it was.
    // 150000 bytes go in as 65536, 65536 and 18928.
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

// Where the covered parts lie, from the descriptor's lengths. Every length is
// a 32-bit field of the file (the frame data two of them), so the sums
// cannot overflow 64 bits.
struct DigestParts {
    int64_t header_at = 0;
    int64_t header_bytes = 0;
    int64_t seek_table_at = 0;
    int64_t seek_table_bytes = 0;
    int64_t audio_at = 0;  // stored WAV header, frame data, terminating bytes
    int64_t audio_bytes = 0;
};

DigestParts digest_parts(const FileInfoRecord& record, const Descriptor& d) {
    DigestParts parts;
    parts.header_at = int64_t{record.stream_offset} + d.descriptor_bytes;
    parts.header_bytes = d.header_bytes;
    parts.seek_table_at = parts.header_at + d.header_bytes;
    parts.seek_table_bytes = d.seek_table_bytes;
    // The parts lie end to end: with the stream at 0, a 52-byte descriptor, a 24-byte header and a
    // 4-byte seek table put the audio at 80.
    parts.audio_at = parts.seek_table_at + d.seek_table_bytes;
    const int64_t frame_data_bytes = (static_cast<int64_t>(d.frame_data_bytes_high) << 32) | d.frame_data_bytes;
    parts.audio_bytes = int64_t{d.stored_header_bytes} + frame_data_bytes + d.terminating_bytes;
    return parts;
}

const Descriptor* descriptor_of(const FileInfoRecord& record) {
    return record.version >= kDescriptorLayoutVersion ? record.descriptor.get() : nullptr;
}

}  // namespace

bool compute_file_digest(ByteSource* source, const FileInfoRecord& record, Md5Digest* digest) {
    const Descriptor* descriptor = descriptor_of(record);
    if (source == nullptr || descriptor == nullptr) return false;
    const DigestParts parts = digest_parts(record, *descriptor);
    // A source that reports 0 or less skips the size test below; a failing read then reveals the
    // shortage instead.
    const int64_t size = source->size();
    // Digesting what is there could not match; nothing needs reading.
    if (size > 0 && parts.audio_at + parts.audio_bytes > size) return false;
    Md5 md5;
    std::vector<uint8_t> buffer(kBufferBytes);
    // MD5 depends on the order, and the audio goes first although it lies last. The first failed
    // read ends the chain, yet *digest still receives a value for the bytes fed so far, so callers
    // must look at the result.
    const bool complete = digest_range(source, parts.audio_at, parts.audio_bytes, md5, buffer) &&
                          digest_range(source, parts.header_at, parts.header_bytes, md5, buffer) &&
                          digest_range(source, parts.seek_table_at, parts.seek_table_bytes, md5, buffer);
    *digest = md5.finish();
    return complete;
}

DigestCheck check_stored_digest(ByteSource* source, const FileInfoRecord& record) {
    DigestCheck check;
    const Descriptor* descriptor = descriptor_of(record);
    // Writers that do not compute the digest leave its bytes zero.
    if (source == nullptr || descriptor == nullptr || all_zero(descriptor->md5, sizeof descriptor->md5)) return check;
    std::copy(descriptor->md5, descriptor->md5 + sizeof descriptor->md5, check.stored.begin());
    const bool complete = compute_file_digest(source, record, &check.computed);
    check.truncated = !complete;
    // A digest cut short is a mismatch whatever its value.
    check.state = complete && check.computed == check.stored ? DigestState::kMatch : DigestState::kMismatch;
    return check;
}

bool stamp_stored_digest(std::vector<uint8_t>& bytes) {
    MemorySource source(bytes.data(), bytes.size());
    int32_t error = 0;
    FileInfo info(error, &source);
    Md5Digest digest;
    if (error != 0 || !compute_file_digest(&source, info.record(), &digest)) return false;
    // The digest fills bytes 36 to 51 of the descriptor. Behind a 52-byte descriptor the digested
    // parts start at byte 52, so storing the digest does not alter what it was computed from.
    const size_t at = static_cast<size_t>(info.record().stream_offset) + kDigestOffset;
    std::copy(digest.begin(), digest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

const char* digest_state_name(DigestState state) {
    switch (state) {
        case DigestState::kMatch: return "ok";
        case DigestState::kMismatch: return "mismatch";
        case DigestState::kAbsent: break;
    }
    return "absent";
}

}  // namespace noxa_ape
