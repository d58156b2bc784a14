#include "reliability/damaged_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "entropy/legacy_bit_reader.h"
#include "entropy/range_bit_reader.h"
#include "fixture/header_writer.h"
#include "fixture/signals.h"
#include "reliability/allocation_counter.h"
#include "support/table_stride.h"

namespace reliability_test {
namespace {

using namespace noxa_ape;
using noxa_fixture::WrittenFile;

constexpr int64_t kMiB = int64_t{1} << 20;
// The frame decoder refuses a ring beyond this (frame plus slack plus
// reserve, in bytes).
constexpr int64_t kMaxRingBytes = 64 * kMiB;
constexpr int64_t kRingExtraBlocks = 4096 + 64;
constexpr int64_t kSpareBytes = 4 * BitReader::kSpareWords;
// Predictors, filters, their histories, the file information and the
// decoder objects themselves: independent of the file.
constexpr int64_t kFixedBytes = kMiB / 4;
// The old layouts' largest frame; the legacy decoder refuses longer ones.
constexpr int64_t kMaxLegacyBlocks = 294912;

constexpr int32_t kChunkBlocks = 4093;
constexpr size_t kMaxCodes = 64;
// Weighted blocks (by the level's filter taps) of the longest frame the
// suite decodes.
constexpr int64_t kMaxDecodedFrameCost = int64_t{1} << 19;

int32_t choose_frame_length(int32_t version, int32_t level) {
    const int32_t fixed = noxa_fixture::fixed_blocks_per_frame(version, level);
    return fixed == 0 ? 1024 : fixed;
}

WrittenFile make_band_file(const Band& band) {
    const int32_t bpf = choose_frame_length(band.version, band.level);
    noxa_fixture::FileOptions options;
    options.version = band.version;
    options.level = band.level;
    if (noxa_fixture::uses_descriptor(band.version)) options.blocks_per_frame = bpf;
    // Three frames when they are short, two of 73,728, a single short one
    // of the 294,912-block layout.
    int32_t frames = bpf <= 9216 ? 3 : bpf <= 73728 ? 2 : 1;
    const int32_t last = bpf <= 9216 ? bpf / 3 : 3000;
    options.final_frame_blocks = last;
    const int32_t blocks = (frames - 1) * bpf + last;
    noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, band.channels, band.bits, 44100,
                                                          blocks, uint32_t(band.version + band.level));
    return noxa_fixture::write_file(pcm, options);
}

bool known_code(int32_t code) {
    switch (code) {
        case -1:
        case 1000:
        case 1009:
        case 1014:
        case 2000:
        case 5000: return true;
        default: return false;
    }
}

// A block the decoders deliver when they have nothing valid for it.
bool is_silent_block(const uint8_t* block, int32_t align, int32_t bits) {
    const auto all = [&](uint8_t value) {
        return std::all_of(block, block + align, [&](uint8_t b) { return b == value; });
    };
    return bits == 8 ? all(0x7F) || all(0x80) : all(0);
}

// Frames of the damaged layout (blocks_per_frame as the decoder read it)
// that are neither all silence nor a run of the original PCM. A damaged
// length field can move an intact frame to another place in the stream, so
// a frame counts as original wherever in the original PCM its blocks are.
int64_t frames_not_original_nor_silent(const std::vector<uint8_t>& pcm, const WrittenFile& original,
                                       int64_t blocks_per_frame, int32_t bits) {
    const size_t align = size_t(original.pcm.block_align());
    const size_t frame_bytes = size_t(std::clamp<int64_t>(blocks_per_frame, 1, int64_t(1) << 30)) * align;
    const std::vector<uint8_t>& want = original.pcm.bytes;
    int64_t bad = 0;
    for (size_t at = 0; at < pcm.size(); at += frame_bytes) {
        const size_t length = std::min(frame_bytes, pcm.size() - at);
        const uint8_t* frame = pcm.data() + at;
        bool silent = true;
        for (size_t b = 0; silent && b < length; b += align) silent = is_silent_block(frame + b, int32_t(align), bits);
        if (silent) continue;
        if (at + length <= want.size() && std::equal(frame, frame + length, want.data() + at)) continue;
        bool found = false;
        for (size_t from = 0; !found && from + length <= want.size(); from += align)
            found = std::equal(frame, frame + length, want.data() + from);
        bad += !found;
    }
    return bad;
}

}  // namespace

const std::vector<Band>& bands() {
    static const std::vector<Band> list = [] {
        // Two bands per version: stereo 16-bit and mono 8-bit.
        const std::vector<Band> all = {
            {3990, 2000, 2, 16}, {3990, 5000, 1, 8},  {3980, 1000, 2, 16}, {3980, 4000, 1, 8},  {3950, 3000, 2, 16},
            {3950, 2000, 1, 8},  {3940, 2000, 2, 16}, {3940, 4000, 1, 8},  {3930, 1000, 2, 16}, {3930, 3000, 1, 8},
            {3920, 2000, 2, 16}, {3920, 4000, 1, 8},  {3900, 1000, 2, 16}, {3900, 3000, 1, 8},  {3880, 2000, 2, 16},
            {3880, 3000, 1, 8},  {3860, 1000, 2, 16}, {3860, 3000, 1, 8},  {3850, 2000, 2, 16}, {3850, 3000, 1, 8},
            {3800, 1000, 2, 16}, {3800, 3000, 1, 8},  {3700, 2000, 2, 16}, {3700, 4000, 1, 8},  {3600, 3000, 2, 16},
            {3600, 4000, 1, 8},  {3320, 1000, 2, 16}, {3320, 2000, 1, 8},  {3200, 3000, 2, 16}, {3200, 4000, 1, 8},
        };
        if (noxa_test::table_stride() == 1) return all;
        // A reduced run (NOXA_TEST_STRIDE, under an emulator) keeps one band
        // per version, the stereo and the mono one in turn.
        std::vector<Band> reduced;
        for (size_t i = 0; i < all.size(); ++i) {
            if (i % 2 == (i / 2) % 2) reduced.push_back(all[i]);
        }
        return reduced;
    }();
    return list;
}

std::string band_name(const Band& band) {
    return "v" + std::to_string(band.version) + "_l" + std::to_string(band.level) + "_c" +
           std::to_string(band.channels) + "_b" + std::to_string(band.bits);
}

const WrittenFile& band_file(const Band& band) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<WrittenFile>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<WrittenFile>& slot = cache[band_name(band)];
    if (!slot) slot = std::make_unique<WrittenFile>(make_band_file(band));
    return *slot;
}

int64_t allowed_bytes(int64_t file_size, int64_t version, int64_t blocks_per_frame, int64_t block_align) {
    // Seek table, bit table and stored WAV header are each read only when
    // the file holds that many bytes behind their position.
    const int64_t tables = 3 * file_size;
    const int64_t bpf = std::max<int64_t>(blocks_per_frame, 0);
    const int64_t align = std::max<int64_t>(block_align, 0);
    int64_t frames = 0;
    if (version >= 3930) {
        const int64_t ring = (bpf + kRingExtraBlocks) * align;
        frames = (ring <= kMaxRingBytes ? ring : 0) + RangeBitReader::kBufferBytes + kSpareBytes;
    } else if (bpf <= kMaxLegacyBlocks) {
        const int64_t output = std::max<int64_t>(65536, align * bpf * 2 + 32);
        const int64_t channel_arrays = 3 * (bpf + 16) * 4;
        const int64_t reader = LegacyBitReader::buffer_size_for(int32_t(version), bpf) + kSpareBytes;
        frames = output + channel_arrays + reader;
    }
    return tables + frames + kFixedBytes;
}

Outcome decode_and_check(const std::vector<uint8_t>& bytes, const WrittenFile& original, DecodeOptions options) {
    Outcome out;
    const int32_t align = original.pcm.block_align();
    const int64_t original_blocks = original.pcm.blocks();
    // Far enough past the original length to see that what follows is
    // silence, short enough to keep a header that claims hours quick.
    const int64_t cap = original_blocks + 3 * int64_t(original.blocks_per_frame) + kChunkBlocks;
    // Everything the check itself needs is allocated before the watch
    // starts, and failures are reported after it ends, so that the watch
    // sees only the decoder's memory.
    std::vector<uint8_t> buffer(size_t(kChunkBlocks) * 64);
    out.codes.reserve(kMaxCodes);
    std::vector<uint8_t> delivered;
    delivered.reserve(size_t(cap) * size_t(align));
    int64_t mismatches = 0;
    int64_t unknown_codes = 0;
    int64_t bad_counts = 0;
    int64_t held_after = 0;
    {
        MemorySource source(bytes.data(), bytes.size());
        source.hide_size(options.hide_size);
        AllocationWatch watch;
        {
            std::unique_ptr<ApeDecoder> decoder = open_decoder(&source, &out.open_error);
            out.opened = decoder != nullptr;
            if (decoder) {
                out.claimed_blocks = decoder->get_info(DecoderTotalBlocks);
                const int64_t version = decoder->get_info(FileVersion);
                const int64_t bpf = decoder->get_info(BlocksPerFrame);
                const int64_t got_align = decoder->get_info(BlockAlign);
                const int64_t bits = decoder->get_info(BitsPerSample);
                out.allowed_bytes = allowed_bytes(int64_t(bytes.size()), version, bpf, got_align);
                // Blocks can be compared with the original only while the
                // damage left the sample format alone.
                const bool same_format = got_align == align && bits == original.pcm.bits_per_sample;
                // A header that claims huge frames makes the first call decode
                // a whole such frame before anything is checked; such files
                // are opened and measured, not decoded, to keep the suite fast.
                const int64_t level = decoder->get_info(CompressionLevel);
                const int64_t weight = level >= 5000 ? 24 : level >= 4000 ? 6 : 1;
                const int64_t longest = out.claimed_blocks >= 0 ? std::min(bpf, out.claimed_blocks) : bpf;
                out.skipped_decode = longest * weight > kMaxDecodedFrameCost;
                // Positioning at the first block sizes every buffer without
                // decoding anything, so the memory of such files is measured
                // all the same.
                if (out.skipped_decode) (void)decoder->seek(0);
                const int32_t per_call = int32_t(
                    std::max<int64_t>(1, int64_t(buffer.size()) / std::max<int64_t>(got_align, 1)));
                while (out.delivered_blocks < cap && !out.skipped_decode) {
                    int32_t got = -1;
                    const int32_t code = decoder->get_data(buffer.data(), per_call, &got);
                    if (code != 0) {
                        if (out.codes.size() < kMaxCodes) out.codes.push_back(code);
                        unknown_codes += !known_code(code);
                    }
                    bad_counts += got < 0 || got > per_call;
                    if (code == -1 || got <= 0 || got > per_call) break;
                    if (same_format) {
                        const size_t bytes_in = size_t(got) * size_t(align);
                        if (delivered.size() + bytes_in <= delivered.capacity())
                            delivered.insert(delivered.end(), buffer.begin(), buffer.begin() + long(bytes_in));
                    }
                    out.delivered_blocks += got;
                }
                if (same_format) mismatches = frames_not_original_nor_silent(delivered, original, bpf, int32_t(bits));
                out.stopped_by_cap = out.delivered_blocks >= cap;
            }
        }
        out.peak_bytes = watch.peak_growth();
        held_after = watch.held_growth();
    }
    EXPECT_EQ(held_after, 0) << "memory still held after the decoder is gone";
    EXPECT_EQ(unknown_codes, 0) << "get_data gave a code outside the known ones";
    EXPECT_EQ(bad_counts, 0) << "get_data reported a block count outside the request";
    if (out.opened) {
        EXPECT_EQ(mismatches, 0) << "frames that are neither the original nor silence";
        if (out.claimed_blocks >= 0) {
            EXPECT_LE(out.delivered_blocks, out.claimed_blocks);
        }
        EXPECT_LE(out.peak_bytes, out.allowed_bytes) << "allocation peak beyond the file's bound";
    } else {
        EXPECT_NE(out.open_error, 0) << "no decoder and no error";
        // A refused file costs no more than reading its headers and tables.
        EXPECT_LE(out.peak_bytes, 3 * int64_t(bytes.size()) + kFixedBytes);
    }
    // Whatever the header says, nothing may need more than the largest ring
    // plus the tables.
    EXPECT_LE(out.peak_bytes, kMaxRingBytes + 3 * int64_t(bytes.size()) + 32 * kMiB);
    return out;
}

}  // namespace reliability_test
