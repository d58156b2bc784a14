/*
 * Builds a WAV header for data of known length, and tells whether an existing header fits such
 * data. Sizes that fit 32 bits give a plain RIFF header; larger ones, or a request for it, give an
 * RF64 header whose real sizes stand in a ds64 chunk. Both take their fmt chunk from the same
 * canonical builder. The check walks the chunks by their sizes until it meets the data chunk.
 */
#include "wav_header.h"

#include <algorithm>
#include <cstring>

#include "container/little_endian.h"

namespace noxa_tool {
namespace {

constexpr size_t kRiffHeadBytes = 12;  // "RIFF", size, "WAVE"
constexpr size_t kChunkHeadBytes = 8;  // id, size
constexpr size_t kFormatChunkAt = 12;  // in the canonical header
constexpr size_t kFormatChunkBytes = kChunkHeadBytes + 16;
constexpr uint32_t kDs64Bytes = 28;
// 12 + 8 + 28 + 24 + 8 = 80 bytes, ending with the data chunk's head.
constexpr size_t kRf64HeaderBytes = kRiffHeadBytes + kChunkHeadBytes + kDs64Bytes + kFormatChunkBytes + kChunkHeadBytes;

// A chunk's four-character name.
void store_id(uint8_t* bytes, const char (&id)[5]) { std::copy_n(id, 4, bytes); }

void store_u64(uint8_t* bytes, uint64_t value) {
    noxa_ape::store_u32(bytes, static_cast<uint32_t>(value));
    noxa_ape::store_u32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace

std::vector<uint8_t> synthesized_wav_header(const noxa_ape::WaveFormat& format, uint64_t data_bytes,
                                            uint64_t trailing_bytes, bool rf64) {
    // What follows the data counts towards the RIFF size but not the data size.
    const uint64_t behind = (pad_byte_needed(data_bytes, trailing_bytes) ? 1 : 0) + trailing_bytes;
    noxa_ape::WavHeader canonical;
    // The RIFF size leaves out the first 8 bytes, the name and the size field itself.
    const uint64_t riff_size = noxa_ape::WavHeader::kBytes - 8 + data_bytes + behind;
    if (riff_size <= kMaxRiffSize && !rf64) {
        noxa_ape::build_wav_header(&canonical, static_cast<uint32_t>(data_bytes), format,
                                   static_cast<uint32_t>(behind));
        return std::vector<uint8_t>(canonical.bytes, canonical.bytes + noxa_ape::WavHeader::kBytes);
    }
    // The fmt chunk is the canonical header's own.
    noxa_ape::build_wav_header(&canonical, 0, format, 0);
    std::vector<uint8_t> header(kRf64HeaderBytes);
    uint8_t* b = header.data();
    store_id(b, "RF64");
    // All ones tells a reader to take the size from ds64; the data chunk below does the same.
    noxa_ape::store_u32(b + 4, 0xFFFFFFFFu);
    store_id(b + 8, "WAVE");
    uint8_t* ds64 = b + kRiffHeadBytes;
    store_id(ds64, "ds64");
    noxa_ape::store_u32(ds64 + 4, kDs64Bytes);
    // With 5,000,000,000 bytes of data and nothing behind, this is 72 + 5,000,000,000 =
    // 5,000,000,072.
    store_u64(ds64 + 8, kRf64HeaderBytes - 8 + data_bytes + behind);
    store_u64(ds64 + 16, data_bytes);
    // The sample count, in whole blocks; a block_align of 0 gives 0 and no division.
    store_u64(ds64 + 24, format.block_align != 0 ? data_bytes / format.block_align : 0);
    noxa_ape::store_u32(ds64 + 32, 0);  // no table of other chunk sizes
    uint8_t* fmt = ds64 + kChunkHeadBytes + kDs64Bytes;
    std::memcpy(fmt, canonical.bytes + kFormatChunkAt, kFormatChunkBytes);
    uint8_t* data = fmt + kFormatChunkBytes;
    store_id(data, "data");
    noxa_ape::store_u32(data + 4, 0xFFFFFFFFu);
    return header;
}

bool stored_header_describes(const std::vector<uint8_t>& header, uint64_t data_bytes, uint64_t trailing_bytes) {
    const uint8_t* b = header.data();
    // The length is tested first, so that the comparisons and the size field stay inside the
    // header.
    if (header.size() < kRiffHeadBytes + kChunkHeadBytes || std::memcmp(b, "RIFF", 4) != 0 ||
        std::memcmp(b + 8, "WAVE", 4) != 0) {
        return false;
    }
    // trailing_bytes must cover everything behind the data, as no pad byte is added here. The sum
    // has 64 bits, so an oversized total cannot wrap round to match.
    if (noxa_ape::load_u32(b + 4) != header.size() - 8 + data_bytes + trailing_bytes) return false;
    // Chunk by chunk (each padded to an even length) to the data chunk.
    uint64_t at = kRiffHeadBytes;
    while (at + kChunkHeadBytes <= header.size()) {
        const uint32_t size = noxa_ape::load_u32(b + at + 4);
        // The header must end right where the data begins, or it does not fit.
        if (std::memcmp(b + at, "data", 4) == 0) return at + kChunkHeadBytes == header.size() && size == data_bytes;
        // A chunk of 17 bytes moves on by 8 + 17 + 1 = 26. One that runs past the header ends the
        // loop, and the answer is false.
        at += kChunkHeadBytes + uint64_t{size} + (size & 1u);
    }
    return false;
}

}  // namespace noxa_tool
