// Fuzz target: the public library's reader over arbitrary bytes, through its
// C interface only: open, information, tags, reads in a layout the input
// picks, seeks, and a verify of short files. Work per input is bounded as
// for the decoder target: a header that claims long frames is skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "noxa_ape/noxa_ape_file.h"

namespace {

constexpr uint32_t kPieceBlocks = 4096;
constexpr int64_t kMaxBlocksPerInput = 1 << 16;
constexpr int64_t kMaxFrameCost = 1 << 16;

void read_some(noxa_ape_reader* reader, int layout, std::vector<uint8_t>& buffer, int64_t budget) {
    for (int64_t done = 0; done < budget;) {
        uint32_t got = 0;
        const int code = noxa_ape_reader_read(reader, buffer.data(), kPieceBlocks, layout, &got);
        done += got;
        if (got == 0 || code < 0) break;
    }
}

void touch_tags(const noxa_ape_reader* reader) {
    const noxa_ape_tags* tags = noxa_ape_reader_tags(reader);
    noxa_ape_tag_item item{};
    for (uint32_t i = 0; i < noxa_ape_tags_count(tags); ++i) {
        if (noxa_ape_tags_item(tags, i, &item) == NOXA_APE_OK && item.value_bytes > 0) {
            volatile uint8_t last = item.value[item.value_bytes - 1];
            static_cast<void>(last);
        }
    }
    noxa_ape_id3v1 id3v1{};
    (void)noxa_ape_reader_id3v1(reader, &id3v1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    noxa_ape_reader* reader = nullptr;
    if (noxa_ape_reader_open_memory(data, size, &reader) != NOXA_APE_OK) return 0;
    noxa_ape_info info{};
    (void)noxa_ape_reader_info(reader, &info);
    touch_tags(reader);
    const int64_t frame_blocks = std::min<int64_t>(std::max(info.blocks_per_frame, info.final_frame_blocks),
                                                   std::max<int64_t>(info.total_blocks, 1));
    const int64_t weight = info.compression_level >= 5000 ? 24 : info.compression_level >= 4000 ? 6 : 1;
    if (frame_blocks * weight <= kMaxFrameCost) {
        const int layout = size > 0 ? data[size - 1] % 3 : 0;
        std::vector<uint8_t> buffer(size_t{kPieceBlocks} * noxa_ape_reader_block_bytes(reader, layout));
        read_some(reader, layout, buffer, kMaxBlocksPerInput / 2);
        // Seeks into the middle and back near the end, then a little more.
        if (noxa_ape_reader_seek(reader, info.total_blocks / 2) == NOXA_APE_OK) {
            read_some(reader, layout, buffer, kPieceBlocks);
        }
        if (noxa_ape_reader_seek(reader, std::max<int64_t>(info.total_blocks - 1, 0)) == NOXA_APE_OK) {
            read_some(reader, layout, buffer, kPieceBlocks);
        }
        if (info.total_blocks <= kMaxBlocksPerInput) {
            noxa_ape_verify_result result{};
            (void)noxa_ape_reader_verify(reader, 1, &result);
        }
        uint8_t tail[64];
        uint32_t copied = 0;
        (void)noxa_ape_reader_terminating_bytes(reader, 0, tail, sizeof tail, &copied);
    }
    noxa_ape_reader_destroy(reader);
    return 0;
}
