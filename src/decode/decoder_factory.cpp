#include "decode/decoder_factory.h"

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/frame_decoder.h"
#include "decode/legacy_decoder.h"

namespace noxa_ape {

namespace {

// Versions above this threshold carry range-coded frames with adaptive
// predictors; older files are decoded a whole frame at a time.
constexpr int64_t kLastLegacyVersion = 3929;

}  // namespace

std::unique_ptr<ApeDecoder> create_decoder(std::unique_ptr<FileInfo> info, int32_t start_block, int32_t finish_block,
                                           int32_t* error_out) {
    if (!info) return nullptr;
    int32_t local_code = 0;
    int32_t* const code_out = error_out ? error_out : &local_code;
    int32_t& code = *code_out;
    if (code != 0) return nullptr;  // info is released with its holder

    // Building a decoder may throw (allocation, or a component refusing its
    // parameters); nothing of that may leave the factory.
    try {
        std::unique_ptr<ApeDecoder> decoder;
        if (info->get_info(FileVersion) > kLastLegacyVersion) {
            decoder = std::make_unique<FrameDecoder>(code, std::move(info), start_block, finish_block);
        } else {
            decoder = std::make_unique<LegacyDecoder>(code, std::move(info), start_block, finish_block);
        }
        if (code != 0) return nullptr;
        return decoder;
    } catch (...) {
        code = kFailure;
        return nullptr;
    }
}

std::unique_ptr<ApeDecoder> open_decoder(ByteSource* source, int32_t* error_out) {
    int32_t code = kFailure;
    std::unique_ptr<FileInfo> info;
    try {
        info = std::make_unique<FileInfo>(code, source);
    } catch (...) {
        code = kFailure;
    }
    std::unique_ptr<ApeDecoder> decoder = create_decoder(std::move(info), -1, -1, &code);
    if (error_out) *error_out = code;
    return decoder;
}

}  // namespace noxa_ape
