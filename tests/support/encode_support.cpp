/*
 * Turns PCM into a complete encoded file in memory and decodes such a file again for comparison.
 * settings_for() copies the format and length from the PCM, encode_pcm() feeds the encoder and
 * collects the sink's bytes, and read_back() gathers PCM, header facts, damage and digest state.
 * Failures are reported as test expectations, and the helpers still return a value.
 */
#include "support/encode_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "encode/memory_sink.h"
#include "support/frame_test_support.h"
#include "verify/stored_digest.h"

namespace noxa_test {

noxa_ape::EncodeSettings settings_for(const noxa_fixture::Pcm& pcm, int32_t level, int32_t threads) {
    noxa_ape::EncodeSettings settings;
    settings.format.sample_rate = pcm.sample_rate;
    settings.format.channels = pcm.channels;
    settings.format.bits_per_sample = pcm.bits_per_sample;
    settings.level = level;
    settings.threads = threads;
    settings.total_blocks = pcm.blocks();
    return settings;
}

std::vector<uint8_t> encode_pcm(const noxa_fixture::Pcm& pcm, const noxa_ape::EncodeSettings& settings, int64_t piece,
                                const std::vector<uint8_t>& terminating, const std::vector<uint8_t>& trailer) {
    noxa_ape::MemorySink sink;
    noxa_ape::EncodeStatus status = noxa_ape::EncodeStatus::ok;
    auto encoder = noxa_ape::FileEncoder::create(settings, sink, &status);
    // EXPECT with an early return, because ASSERT macros work only in functions returning void.
    EXPECT_NE(encoder, nullptr) << noxa_ape::encode_status_text(status);
    if (encoder == nullptr) return {};
    const int64_t blocks = pcm.blocks();
    const auto align = static_cast<size_t>(pcm.block_align());
    // The last piece may be short: 10 blocks with a piece of 4 are written as 4, 4 and 2. The step
    // is at least 1 even for empty PCM.
    const int64_t step = piece > 0 ? piece : std::max<int64_t>(blocks, 1);
    for (int64_t at = 0; at < blocks; at += step) {
        const int64_t n = std::min(step, blocks - at);
        status = encoder->write(pcm.bytes.data() + static_cast<size_t>(at) * align, static_cast<size_t>(n));
        EXPECT_EQ(status, noxa_ape::EncodeStatus::ok) << noxa_ape::encode_status_text(status);
    }
    status = encoder->finish(terminating.data(), terminating.size(), trailer.data(), trailer.size());
    EXPECT_EQ(status, noxa_ape::EncodeStatus::ok) << noxa_ape::encode_status_text(status);
    return sink.bytes;
}

Readback read_back(const std::vector<uint8_t>& file) {
    Readback result;
    auto opened = open_frame_decoder(file);
    EXPECT_NE(opened->decoder, nullptr) << "the file does not open: " << opened->error;
    if (opened->decoder == nullptr) return result;
    noxa_ape::FrameDecoder& decoder = *opened->decoder;
    result.level = static_cast<int32_t>(decoder.get_info(noxa_ape::CompressionLevel));
    result.version = static_cast<int32_t>(decoder.get_info(noxa_ape::FileVersion));
    result.frames = static_cast<int32_t>(decoder.get_info(noxa_ape::TotalFrames));
    DecodeResult decoded = decode_to_end(decoder);
    result.pcm = std::move(decoded.pcm);
    result.blocks = decoded.blocks;
    // Read after decode_to_end(), since the listener fills this list while frames are decoded.
    result.damaged_frames = static_cast<int32_t>(opened->frames.damaged.size());
    // The digest check opens the bytes a second time, apart from the decoder's own source. If that
    // fails, digest_matches stays false.
    noxa_ape::MemorySource source(file.data(), file.size());
    int32_t error = 0;
    noxa_ape::FileInfo info(error, &source);
    if (error == 0) {
        result.digest_matches = noxa_ape::check_stored_digest(&source, info.record()).state ==
                                noxa_ape::DigestState::kMatch;
    }
    return result;
}

}  // namespace noxa_test
