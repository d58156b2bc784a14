/*
 * Walks the chunk heads of a WAV file, stepping from one to the next by declared size until the
 * data chunk, and records offsets and sizes on the way. In RF64 the first chunk must be ds64: the
 * walk notes where its body lies and goes back to it for sizes that do not fit in 32 bits. The
 * format chunk is located but not interpreted. After a failure the layout may be partly filled.
 */
#include "riff_layout.h"

#include <cstring>

#include "container/little_endian.h"
#include "container/positioned_read.h"

namespace noxa_tool {
namespace {

constexpr uint64_t kRiffHeadBytes = 12;  // "RIFF" or "RF64", size, "WAVE"
constexpr uint64_t kChunkHeadBytes = 8;  // id, size
// The ds64 body: RIFF size, data size and sample count (64 bits each), then
// the length of a table of 12-byte entries (an id, a 64-bit size) for other
// chunks too long for their 32-bit size.
constexpr uint32_t kDs64FixedBytes = 28;
constexpr uint32_t kDs64EntryBytes = 12;

uint64_t load_u64(const uint8_t* bytes) {
    return uint64_t{noxa_ape::load_u32(bytes)} | (uint64_t{noxa_ape::load_u32(bytes + 4)} << 32);
}

bool fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
}

// Goes into error messages, so a byte outside printable ASCII becomes '?'; bytes from 0x80 up fail
// the range test whether char is signed or not.
std::string chunk_name(const uint8_t* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(id[i]);
        name += c >= 0x20 && c <= 0x7E ? c : '?';
    }
    return "\"" + name + "\"";
}

// The 64-bit size the ds64 table gives the chunk named id; false when the
// table has no entry for it.
bool table_size(noxa_ape::ByteSource* source, const RiffLayout& layout, uint32_t ds64_bytes, const uint8_t* id,
                uint64_t* size) {
    uint8_t count_bytes[4];
    if (!noxa_ape::read_at(source, static_cast<int64_t>(layout.ds64_at + 24), count_bytes, 4)) return false;
    const uint32_t count = noxa_ape::load_u32(count_bytes);
    // The table length comes from the file, so the chunk's own length bounds it too: a 52-byte
    // body has room for (52 - 28) / 12 = 2 entries. The subtraction needs ds64_bytes >= 28, which
    // walk_riff checks first.
    const uint32_t room = (ds64_bytes - kDs64FixedBytes) / kDs64EntryBytes;
    for (uint32_t i = 0; i < count && i < room; ++i) {
        uint8_t entry[kDs64EntryBytes];
        const uint64_t at = layout.ds64_at + kDs64FixedBytes + uint64_t{i} * kDs64EntryBytes;
        if (!noxa_ape::read_at(source, static_cast<int64_t>(at), entry, sizeof entry)) return false;
        // The first entry with the id wins, so chunks that share an id get the same size.
        if (std::memcmp(entry, id, 4) == 0) {
            *size = load_u64(entry + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

bool looks_like_wave(const uint8_t* bytes, size_t count) {
    return count >= kRiffHeadBytes && (std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RF64", 4) == 0) &&
           std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

bool walk_riff(noxa_ape::ByteSource* source, uint64_t limit, RiffLayout* layout, std::string* error) {
    *layout = RiffLayout();
    uint8_t head[kRiffHeadBytes];
    if (!noxa_ape::read_at(source, 0, head, sizeof head) || !looks_like_wave(head, sizeof head)) {
        return fail(error, "not a WAV file (no RIFF or RF64 WAVE header)");
    }
    layout->rf64 = std::memcmp(head, "RF64", 4) == 0;
    layout->riff_size_field = noxa_ape::load_u32(head + 4);
    layout->riff_size = layout->riff_size_field;
    const int64_t known = source->size();
    // A size of zero or less counts as unknown; the end checks then hardly bind, and a failing
    // read stops the walk instead.
    const uint64_t end = known > 0 ? static_cast<uint64_t>(known) : UINT64_MAX;
    uint32_t ds64_bytes = 0;
    for (uint64_t at = kRiffHeadBytes;;) {
        uint8_t chunk[kChunkHeadBytes];
        if (at + kChunkHeadBytes > end)
            return fail(error, "no data chunk: its chunks end at byte " + std::to_string(at));
        // Testing at > limit first keeps the subtraction from wrapping.
        if (at > limit || limit - at < kChunkHeadBytes) {
            return fail(error, "its chunks before the data pass " + std::to_string(limit) + " bytes");
        }
        if (!noxa_ape::read_at(source, static_cast<int64_t>(at), chunk, sizeof chunk)) {
            return fail(error, "its chunk at byte " + std::to_string(at) + " cannot be read");
        }
        const uint32_t field = noxa_ape::load_u32(chunk + 4);
        const uint64_t body = at + kChunkHeadBytes;
        uint64_t size = field;
        // Runs once, for the chunk at offset 12. The ds64 chunk then passes through the rest of
        // the loop like any other, which steps over its table.
        if (layout->rf64 && at == kRiffHeadBytes) {
            uint8_t ds64[kDs64FixedBytes];
            if (std::memcmp(chunk, "ds64", 4) != 0 || field < kDs64FixedBytes ||
                !noxa_ape::read_at(source, static_cast<int64_t>(body), ds64, sizeof ds64)) {
                return fail(error, "an RF64 file without a ds64 chunk");
            }
            layout->ds64_at = body;
            layout->riff_size = load_u64(ds64);
            ds64_bytes = field;
        }
        // The data size is not held against the end of the source: stored_header_describes walks a
        // source that holds only the header, where the PCM is absent.
        if (std::memcmp(chunk, "data", 4) == 0) {
            layout->data_at = body;
            layout->data_size_field = field;
            layout->data_size = field;
            if (layout->rf64 && field == kRiffSizeInDs64) {
                uint8_t size_bytes[8];
                if (!noxa_ape::read_at(source, static_cast<int64_t>(layout->ds64_at + 8), size_bytes, 8)) {
                    return fail(error, "its ds64 chunk cannot be read");
                }
                layout->data_size = load_u64(size_bytes);
            }
            return true;
        }
        // In plain RIFF the same field value is taken literally as a length.
        if (layout->rf64 && field == kRiffSizeInDs64 && !table_size(source, *layout, ds64_bytes, chunk, &size)) {
            return fail(error, "its chunk " + chunk_name(chunk) + " has no size in the ds64 chunk");
        }
        // The first format chunk counts. Zero can mean "none yet" because no chunk body starts
        // before offset 20.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && layout->format_at == 0) {
            layout->format_at = body;
            layout->format_bytes = field;
        }
        // Chunks are padded to an even length.
        const uint64_t padded = size + (size & 1u);
        // Both tests are needed: a 64-bit size of all ones is odd, so adding its pad byte wraps
        // padded to 0, and only the test of size catches it.
        if (size > end - body || padded > end - body) {
            return fail(error, "its chunk " + chunk_name(chunk) + " at byte " + std::to_string(at) +
                                   " runs past the end of the file");
        }
        // A 16-byte chunk at 12 has its body at 20 and leads to 36; a 5-byte one there would lead
        // to 26.
        at = body + padded;
    }
}

}  // namespace noxa_tool
