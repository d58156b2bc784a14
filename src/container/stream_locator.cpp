#include "container/stream_locator.h"

#include <algorithm>
#include <limits>

#include "container/little_endian.h"

namespace noxa_ape {
namespace {

// Bytes are pulled in chunks rather than one virtual read per byte; the
// outcome is the same because each chunk is consumed in order and a short
// chunk ends the search where a failed 1-byte read would.
constexpr uint32_t kChunkBytes = 4096;
constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

struct Id3Tag {
    bool present = false;
    bool has_footer = false;
    int64_t end = 0;  // offset of the first byte behind the tag
};

Id3Tag read_id3_tag(ByteSource* source) {
    uint8_t header[10] = {};
    uint32_t delivered = 0;
    source->seek(0, 0);
    source->read(header, sizeof header, &delivered);
    Id3Tag tag;
    if (delivered != sizeof header || header[0] != 'I' || header[1] != 'D' || header[2] != '3') return tag;
    // The tag size is synchsafe: seven bits per byte, the top bit dropped.
    int64_t size = (static_cast<int64_t>(header[6] & 0x7F) << 21) | ((header[7] & 0x7F) << 14) |
                   ((header[8] & 0x7F) << 7) | (header[9] & 0x7F);
    tag.present = true;
    tag.has_footer = (header[5] & 0x10) != 0;
    tag.end = size + (tag.has_footer ? 20 : 10);
    return tag;
}

// Steps over the zero bytes that pad a tag and answers the offset of the
// first nonzero byte, or of the end of the source. Offsets stop at the largest
// int32 so that a source that never ends cannot keep the loop going.
int64_t skip_zero_padding(ByteSource* source, int64_t start) {
    uint8_t chunk[kChunkBytes];
    source->seek(start, 0);
    while (start < kMaxOffset) {
        uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kChunkBytes, kMaxOffset - start));
        uint32_t delivered = 0;
        source->read(chunk, want, &delivered);
        delivered = std::min(delivered, want);
        uint32_t zeros = 0;
        while (zeros < delivered && chunk[zeros] == 0) ++zeros;
        start += zeros;
        if (zeros < want) break;  // a nonzero byte, or the source ended
    }
    return start;
}

// Slides a 4-byte window over the bytes behind start (whose first four are
// already in window) and answers the offset at which it holds the magic, or -1.
int64_t scan_for_magic(ByteSource* source, int64_t start, uint32_t window) {
    uint8_t chunk[kChunkBytes];
    uint32_t filled = 0;
    uint32_t used = 0;
    bool source_ended = false;
    for (int64_t offset = start;; ++offset) {
        if (window == kStreamMagic) return offset;
        int64_t scanned = offset - start;
        if (scanned == kMaxJunkBytes) return -1;
        if (used == filled) {
            if (source_ended) return -1;
            uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kChunkBytes, kMaxJunkBytes - scanned));
            filled = 0;
            source->read(chunk, want, &filled);
            filled = std::min(filled, want);
            used = 0;
            source_ended = filled < want;
            if (filled == 0) return -1;
        }
        window = (window >> 8) | (static_cast<uint32_t>(chunk[used++]) << 24);
    }
}

}  // namespace

int32_t locate_stream(ByteSource* source, bool leave_at_magic) {
    if (!source) return -1;
    const int64_t entry_position = source->position();
    int64_t start = 0;
    Id3Tag tag = read_id3_tag(source);
    if (tag.present) {
        start = tag.end;
        // Padding only follows a tag without footer; behind a footer zero
        // bytes are ordinary junk and the scan walks over them.
        if (!tag.has_footer) start = skip_zero_padding(source, start);
    }
    source->seek(start, 0);
    uint8_t first[4] = {};
    uint32_t delivered = 0;
    if (source->read(first, sizeof first, &delivered) != 0 || delivered != sizeof first) return -1;

    int64_t found = scan_for_magic(source, start, load_u32(first));
    if (found > kMaxOffset) found = -1;
    if (found < 0 || !leave_at_magic) {
        source->seek(entry_position, 0);
    } else {
        source->seek(found, 0);
    }
    return static_cast<int32_t>(found);
}

}  // namespace noxa_ape
