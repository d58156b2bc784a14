/*
 * Opens a freshly encoded file and compares it with what was fed to the encoder. The comparison
 * goes from cheap to costly: format, block count and stored header, then the stored MD5, then the
 * bytes behind the audio, and last a full decode for the PCM digest. The first difference ends it
 * and is returned as text; an empty string means that everything matched.
 */
#include "encode/encoded_check.h"

#include <algorithm>

#include "container/file_info.h"
#include "container/positioned_read.h"
#include "opened_file.h"
#include "verify/stored_digest.h"

namespace noxa_tool {
namespace {

constexpr int64_t kChunkBytes = 1 << 20;

// The PCM's digest, decoding every frame; empty, or what went wrong.
std::string digest_pcm(const OpenedFile& file, int32_t workers, noxa_ape::Md5Digest* digest) {
    std::string error;
    const std::unique_ptr<noxa_ape::BlockReader> reader = file.read_blocks(0, file.total_blocks(), &error, workers);
    if (!reader) return error;
    const int64_t align = file.block_align();
    const int64_t chunk = std::max<int64_t>(kChunkBytes / align, 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    noxa_ape::Md5 md5;
    for (int64_t done = 0; done < file.total_blocks();) {
        const int64_t got = reader->read(buffer.data(), std::min(chunk, file.total_blocks() - done));
        // Asked before the digest takes the chunk, so that a damaged frame is reported by its
        // number and not as PCM that differs.
        if (!reader->damaged_frames().empty()) {
            return "its frame " + std::to_string(reader->damaged_frames().front()) + " fails its check";
        }
        // Reading 0 blocks is a failure here, as the loop runs only while blocks are still due.
        if (got <= 0) return reader->error().empty() ? "its audio ends early" : reader->error();
        md5.update(buffer.data(), static_cast<size_t>(got * align));
        done += got;
    }
    *digest = md5.finish();
    return {};
}

std::string compare(const OpenedFile& file, const EncodedContent& expected, int32_t workers) {
    const noxa_ape::WaveFormat& format = file.format();
    if (format.channels != expected.format.channels || format.bits_per_sample != expected.format.bits_per_sample ||
        format.sample_rate != expected.format.sample_rate) {
        return "its format differs from the input's";
    }
    if (file.total_blocks() != expected.blocks) {
        return "it holds " + std::to_string(file.total_blocks()) + " blocks, the input " +
               std::to_string(expected.blocks);
    }
    if (file.stored_header() != expected.wav_header) return "its stored WAV header differs from the input's";
    noxa_ape::DescriptorSource source(file.file());
    int32_t code = 0;
    const noxa_ape::FileInfo info(code, &source);
    // Only kMatch passes; whatever other state the digest check gives counts as a failure.
    if (code != 0 || noxa_ape::check_stored_digest(&source, info.record()).state != noxa_ape::DigestState::kMatch) {
        return "its stored MD5 does not match its bytes";
    }
    const int64_t behind_at = file.trailing().offset;
    // Takes everything from that offset to the end of the file, terminating data and tags alike;
    // the clamp keeps an offset past the end from becoming a huge size.
    std::vector<uint8_t> behind(static_cast<size_t>(std::max<int64_t>(source.size() - behind_at, 0)));
    // Sizes are compared first, so the read is made only for a length already known to match, and
    // an empty tail needs none.
    if (behind.size() != expected.behind_audio.size() ||
        (!behind.empty() &&
         !noxa_ape::read_at(&source, behind_at, behind.data(), static_cast<uint32_t>(behind.size()))) ||
        behind != expected.behind_audio) {
        return "the bytes behind its audio differ from the input's and its tags";
    }
    noxa_ape::Md5Digest digest{};
    std::string problem = digest_pcm(file, workers, &digest);
    if (!problem.empty()) return problem;
    if (digest != expected.pcm_digest) return "its audio decodes to other PCM than the input's";
    return {};
}

}  // namespace

std::string check_encoded(const std::shared_ptr<const noxa_ape::SharedFile>& file, const EncodedContent& expected,
                          int32_t workers) {
    std::string error;
    const std::unique_ptr<OpenedFile> opened = OpenedFile::open(file, &error);
    if (!opened) return "it does not open: " + error;
    return compare(*opened, expected, workers);
}

}  // namespace noxa_tool
