#include "decode/block_range.h"

#include <algorithm>
#include <cstring>

#include "container/info_key.h"
#include "container/little_endian.h"
#include "container/wave_format.h"

namespace noxa_ape {
namespace {

// blocks × 1000.0 / sample_rate truncated toward zero. The double is first
// truncated to 64 bits, where every block count fits, so that the narrowing
// to 32 bits wraps instead of being undefined.
int64_t blocks_to_ms(int64_t blocks, int64_t sample_rate) {
    if (sample_rate <= 0) return 0;
    const double ms = static_cast<double>(blocks) * 1000.0 / static_cast<double>(sample_rate);
    return low_int32(static_cast<int64_t>(ms));
}

int64_t copy_range_wav_header(const BlockRange& range, int32_t block_align, InfoSource& info, int64_t parameter1,
                              int64_t parameter2) {
    uint8_t* destination = parameter_address<uint8_t>(parameter1);
    if (destination == nullptr || frame_parameter(parameter2) < WavHeader::kBytes) return -1;
    WaveFormat format;
    info.get_info(PcmFormat, address_parameter(&format));
    const uint32_t data_bytes = static_cast<uint32_t>(range.length()) * static_cast<uint32_t>(block_align);
    WavHeader header;
    build_wav_header(&header, data_bytes, format, 0);
    std::memcpy(destination, header.bytes, WavHeader::kBytes);
    return 0;
}

}  // namespace

BlockRange BlockRange::from_request(int32_t total_blocks, int32_t start, int32_t finish) {
    BlockRange range;
    if (start < 0) {
        range.start_block = 0;
    } else if (start >= total_blocks) {
        range.start_block = total_blocks;
    } else {
        range.start_block = start;
    }
    range.finish_block = (finish < 0 || finish >= total_blocks) ? total_blocks : finish;
    range.range_set = range.start_block != 0 || range.finish_block != total_blocks;
    return range;
}

int32_t BlockRange::seek_target(int32_t block) const {
    int64_t target = static_cast<int64_t>(block) + start_block;
    if (target >= finish_block) target = static_cast<int64_t>(finish_block) - 1;
    if (target < start_block) target = start_block;
    return static_cast<int32_t>(target);
}

// Each frame that the range touches counts with the share of its blocks that
// lie inside the range, so a range on frame boundaries counts its frames
// whole and a range inside one frame counts that frame's share alone.
int64_t range_average_bitrate(const BlockRange& range, InfoSource& info) {
    const int64_t bpf = info.get_info(BlocksPerFrame);
    if (bpf <= 0 || range.length() <= 0) return 0;
    const int64_t start = range.start_block;
    const int64_t finish = range.finish_block;
    const int64_t total_frames = info.get_info(TotalFrames);
    // Frame lengths of a damaged seek table can be huge: the sum wraps in 64
    // bits (and is narrowed to 32 bits below anyway).
    uint64_t bytes = 0;
    for (int64_t f = start / bpf; f <= (finish - 1) / bpf && f < total_frames; ++f) {
        const int64_t frame_bytes = info.get_info(FrameBytes, f);
        const int64_t frame_blocks = info.get_info(FrameBlocks, f);
        if (frame_bytes <= 0 || frame_blocks <= 0) continue;
        const int64_t frame_start = f * bpf;
        const int64_t inside = std::min(finish, frame_start + frame_blocks) - std::max(start, frame_start);
        if (inside <= 0) continue;
        bytes += static_cast<uint64_t>(frame_bytes) * static_cast<uint64_t>(inside) /
                 static_cast<uint64_t>(frame_blocks);
    }
    const int32_t ms = low_int32(blocks_to_ms(range.length(), info.get_info(SampleRate)));
    if (ms <= 0) return 0;
    const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(bytes) * 8u);
    return bits / ms;
}

bool answer_range_key(const BlockRange& range, int32_t current_block, int32_t block_align, InfoSource& info,
                      int32_t key, int64_t parameter1, int64_t parameter2, int64_t* answer) {
    switch (key) {
        case DecoderBlock: *answer = static_cast<int64_t>(current_block) - range.start_block; return true;
        case DecoderMs: *answer = blocks_to_ms(current_block, info.get_info(SampleRate)); return true;
        case DecoderTotalBlocks: *answer = range.length(); return true;
        case DecoderLengthMs: *answer = blocks_to_ms(range.length(), info.get_info(SampleRate)); return true;
        case DecoderAverageBitrate:
            *answer = range.range_set ? range_average_bitrate(range, info) : info.get_info(AverageBitrate);
            return true;
        default: break;
    }
    if (!range.range_set) return false;
    switch (key) {
        case WavHeaderBytes: *answer = WavHeader::kBytes; return true;
        case TerminatingBytes:
        case CopyTerminatingData: *answer = 0; return true;
        case CopyWavHeader:
            *answer = copy_range_wav_header(range, block_align, info, parameter1, parameter2);
            return true;
        default: return false;
    }
}

}  // namespace noxa_ape
