#include "file_verdict.h"

#include <algorithm>
#include <memory>
#include <new>

#include "command.h"
#include "container/file_info.h"
#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"
#include "input_file.h"
#include "progress_line.h"

namespace noxa_tool {
namespace {

// Bytes per get_data call, whatever the block size a header claims.
constexpr int64_t kChunkBytes = 1 << 20;

struct DamageRecorder final : noxa_ape::FrameListener {
    std::vector<int32_t>* frames = nullptr;
    void frame_checked(int32_t frame, bool damaged) override {
        if (damaged) frames->push_back(frame);
    }
};

std::string code_message(const char* what, int32_t code) {
    return std::string(what) + " (code " + std::to_string(code) + ")";
}

// The digest is read through a source of its own, so that it cannot move
// the decoder's position. A file whose headers do not parse gets no digest
// here; the decoding reports why.
void check_digest(const std::shared_ptr<const SharedFile>& file, Verdict& verdict) {
    DescriptorSource source(file);
    int32_t error = 0;
    noxa_ape::FileInfo info(error, &source);
    if (error != 0) return;
    const DigestCheck check = check_stored_digest(&source, info.record());
    verdict.digest = check.state;
    verdict.digest_truncated = check.truncated;
    if (check.state != DigestState::kAbsent) {
        verdict.opened = true;
        verdict.total_blocks = info.record().total_blocks;
        verdict.frames = std::max(info.record().total_frames, 0);
    }
}

void decode_file(const std::shared_ptr<const SharedFile>& file, const CheckOptions& options, Verdict& verdict) {
    const std::string& path = verdict.file;
    verdict.decoded = true;
    verdict.opened = false;
    auto source = std::make_unique<DescriptorSource>(file);
    int32_t code = 0;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(source.get(), &code);
    if (!decoder) {
        const char* what = code == noxa_ape::kUnparsableFile ? "not a Monkey's Audio file or its header does not parse"
                                                             : "no decoder for this file";
        if (code == noxa_ape::kUnparsableFile) {
            int32_t probe_code = 0;
            const noxa_ape::FileInfo probe(probe_code, source.get());
            if (probe.too_large()) what = kBeyondSeekTableMessage;
        }
        verdict.error = code_message(what, code);
        return;
    }
    verdict.opened = true;
    verdict.total_blocks = decoder->get_info(noxa_ape::DecoderTotalBlocks);
    verdict.frames = std::max<int64_t>(decoder->get_info(noxa_ape::TotalFrames), 0);
    const int64_t align = decoder->get_info(noxa_ape::BlockAlign);
    const int64_t blocks_per_frame = decoder->get_info(noxa_ape::BlocksPerFrame);
    if (align <= 0 || align > kChunkBytes) {
        verdict.error = "unsupported block size " + std::to_string(align);
        return;
    }

    // The frame decoder names each damaged frame as it checks it. The legacy
    // decoder ends the stream at the first frame that fails, which is then
    // the frame holding the first block not delivered.
    DamageRecorder recorder;
    recorder.frames = &verdict.damaged_frames;
    auto* frame_decoder = dynamic_cast<noxa_ape::FrameDecoder*>(decoder.get());
    if (frame_decoder != nullptr) {
        frame_decoder->set_frame_listener(&recorder);
        if (options.tier) frame_decoder->set_kernel_tier(*options.tier);
    }

    const auto chunk = static_cast<int32_t>(kChunkBytes / align);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    ProgressLine progress(path, options.progress);
    while (verdict.blocks < verdict.total_blocks) {
        int32_t got = 0;
        const int32_t result = decoder->get_data(buffer.data(), chunk, &got);
        verdict.blocks += std::max(got, 0);
        progress.update(static_cast<uint64_t>(verdict.blocks), static_cast<uint64_t>(verdict.total_blocks));
        if (result != 0 && result != noxa_ape::kDamagedFrame) {
            if (frame_decoder == nullptr && result == noxa_ape::kFailure && blocks_per_frame > 0) {
                verdict.damaged_frames.push_back(static_cast<int32_t>(verdict.blocks / blocks_per_frame));
            } else {
                verdict.error = code_message("decoding stopped", result);
            }
            break;
        }
        if (got <= 0) break;
    }
    if (frame_decoder != nullptr) frame_decoder->set_frame_listener(nullptr);
    if (verdict.error.empty() && verdict.blocks < verdict.total_blocks && verdict.damaged_frames.empty()) {
        verdict.error = "the stream ended early";
    }
}

}  // namespace

Verdict check_file(const std::string& path, const CheckOptions& options) {
    Verdict verdict;
    verdict.file = path;
    try {
        const OpenedInput input = open_input(path);
        if (!input.file) {
            verdict.decoded = true;
            verdict.error = input.error;
            return verdict;
        }
        check_digest(input.file, verdict);
        if (options.quick && verdict.digest != DigestState::kAbsent) return verdict;
        verdict.quick_fell_back = options.quick;
        decode_file(input.file, options, verdict);
    } catch (const std::bad_alloc&) {
        verdict.error = "out of memory";
    }
    return verdict;
}

}  // namespace noxa_tool
