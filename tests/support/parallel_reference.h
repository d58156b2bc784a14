#pragma once
// Decoding a file in one pass with the plain decoders and with the
// frame-parallel decoder, so that tests can compare the two: the same PCM,
// the same damaged frames in the same order, the same ending.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "container/result_code.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"
#include "decode/parallel_decoder.h"

namespace noxa_test {

struct Decoded {
    int32_t open_error = 0;
    bool opened = false;
    std::vector<uint8_t> pcm;
    std::vector<int32_t> damaged;               // in the order reported
    std::vector<int32_t> checked;               // every frame reported, in order
    int32_t error = 0;                          // the code that ended decoding early
    bool saw_damage_code = false;               // a call returned 1009
    uint64_t pcm_hash = 14695981039346656037u;  // FNV-1a of the PCM, kept or not
    int64_t pcm_bytes = 0;

    void add_pcm(const uint8_t* bytes, size_t count, bool keep) {
        for (size_t i = 0; i < count; ++i) pcm_hash = (pcm_hash ^ bytes[i]) * 1099511628211u;
        pcm_bytes += static_cast<int64_t>(count);
        if (keep) pcm.insert(pcm.end(), bytes, bytes + count);
    }
};

struct FrameLog final : noxa_ape::FrameListener {
    Decoded* out = nullptr;
    void frame_checked(int32_t frame, bool damaged) override {
        out->checked.push_back(frame);
        if (damaged) out->damaged.push_back(frame);
    }
};

inline noxa_ape::SourceOpener memory_opener(const std::vector<uint8_t>& bytes) {
    return [&bytes] { return std::make_unique<noxa_ape::MemorySource>(bytes.data(), bytes.size()); };
}

// One pass of the plain decoder over the whole file (or the range), pulled
// in chunks that ignore frame boundaries; fail_reads_from makes the source
// fail its reads from that offset on. The legacy decoder refuses the
// blocks of a failed frame instead of giving silence: it is pulled a frame
// at a time, and silence of the frame's length (0x80 for 8-bit samples)
// stands for a failed one.
inline Decoded decode_in_one_pass(const std::vector<uint8_t>& bytes, int32_t start_block = -1,
                                  int32_t finish_block = -1, int32_t chunk = 4093, int64_t fail_reads_from = -1) {
    using namespace noxa_ape;
    Decoded out;
    MemorySource source(bytes.data(), bytes.size());
    source.fail_reads_from(fail_reads_from);
    int32_t code = 0;
    std::unique_ptr<FileInfo> info;
    try {
        info = std::make_unique<FileInfo>(code, &source);
    } catch (...) {
        code = kFailure;
    }
    std::unique_ptr<ApeDecoder> decoder = create_decoder(std::move(info), start_block, finish_block, &code);
    out.open_error = code;
    if (!decoder) return out;
    out.opened = true;
    FrameLog log;
    log.out = &out;
    decoder->set_frame_listener(&log);
    const bool legacy = dynamic_cast<FrameDecoder*>(decoder.get()) == nullptr;
    const int64_t align = decoder->get_info(BlockAlign);
    const int64_t total = decoder->get_info(DecoderTotalBlocks);
    const int64_t bpf = std::max<int64_t>(decoder->get_info(BlocksPerFrame), 1);
    const int64_t first = std::max(start_block, 0);
    const uint8_t silence = decoder->get_info(BitsPerSample) == 8 ? 0x80 : 0x00;
    if (align <= 0 || align > 64) return out;
    std::vector<uint8_t> buffer;
    int64_t position = first;  // absolute
    while (position - first < total) {
        int32_t want = chunk;
        if (legacy)
            want = static_cast<int32_t>(std::min<int64_t>((position / bpf + 1) * bpf, first + total) - position);
        want = static_cast<int32_t>(std::min<int64_t>(want, first + total - position));
        buffer.assign(static_cast<size_t>(want * align), 0);
        int32_t got = 0;
        const int32_t r = decoder->get_data(buffer.data(), want, &got);
        if (r == kDamagedFrame) out.saw_damage_code = true;
        if (legacy && r == kFailure && !out.damaged.empty() && out.damaged.back() == position / bpf) {
            buffer.assign(static_cast<size_t>(want * align), silence);
            out.add_pcm(buffer.data(), buffer.size(), true);
            position += want;
            continue;
        }
        if (r != kSuccess && r != kDamagedFrame) {
            out.error = r;
            break;
        }
        if (got <= 0) break;
        out.add_pcm(buffer.data(), static_cast<size_t>(got * align), true);
        position += got;
    }
    decoder->set_frame_listener(nullptr);
    return out;
}

// The same through the frame-parallel decoder; without keep_pcm only the
// PCM's hash and length are kept.
inline Decoded decode_in_parallel(const noxa_ape::SourceOpener& opener, noxa_ape::ParallelDecoder::Options options,
                                  int32_t chunk = 4093, int32_t* threads_out = nullptr, bool keep_pcm = true) {
    using namespace noxa_ape;
    Decoded out;
    std::unique_ptr<ParallelDecoder> decoder = ParallelDecoder::open(opener, options, &out.open_error);
    if (!decoder) return out;
    out.opened = true;
    FrameLog log;
    log.out = &out;
    decoder->set_frame_listener(&log);
    const int64_t align = decoder->get_info(BlockAlign);
    if (align <= 0 || align > 64) return out;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    for (;;) {
        int32_t got = 0;
        const int32_t r = decoder->get_data(buffer.data(), chunk, &got);
        if (threads_out != nullptr) *threads_out = std::max(*threads_out, decoder->worker_threads());
        if (r == kDamagedFrame) out.saw_damage_code = true;
        out.add_pcm(buffer.data(), static_cast<size_t>(std::max(got, 0) * align), keep_pcm);
        if (r != kSuccess && r != kDamagedFrame) {
            out.error = r;
            break;
        }
        if (got <= 0) break;
    }
    return out;
}

inline noxa_ape::ParallelDecoder::Options workers(int32_t n) {
    noxa_ape::ParallelDecoder::Options options;
    options.workers = n;
    return options;
}

}  // namespace noxa_test
