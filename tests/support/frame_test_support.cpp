/*
 * Opens a frame decoder over bytes in memory and pulls it to its end, gathering PCM and result
 * codes. open_frame_decoder() bundles source, decoder and frame recorder in one heap object, so
 * the pointers handed out between them stay valid while the caller holds it.
 */
#include "support/frame_test_support.h"

#include "container/info_key.h"
#include "container/result_code.h"

namespace noxa_test {

std::unique_ptr<OpenedFile> open_frame_decoder(std::vector<uint8_t> bytes, int32_t start_block, int32_t finish_block) {
    auto file = std::make_unique<OpenedFile>();
    file->source = std::make_unique<noxa_ape::MemorySource>(std::move(bytes));
    int32_t error = 0;
    auto info = std::make_unique<noxa_ape::FileInfo>(error, file->source.get());
    if (error != 0) {
        file->error = error;
        return file;
    }
    file->decoder = std::make_unique<noxa_ape::FrameDecoder>(error, std::move(info), start_block, finish_block);
    if (error != 0) {
        file->error = error;
        // Callers test decoder for null, so a half-built one must go.
        file->decoder.reset();
        return file;
    }
    file->decoder->set_frame_listener(&file->frames);
    return file;
}

DecodeResult decode_to_end(noxa_ape::FrameDecoder& decoder, int32_t chunk) {
    DecodeResult result;
    const int32_t align = static_cast<int32_t>(decoder.get_info(noxa_ape::BlockAlign));
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk) * static_cast<size_t>(align > 0 ? align : 1));
    for (;;) {
        // A call that leaves got untouched ends the loop.
        int32_t got = -1;
        const int32_t code = decoder.get_data(buffer.data(), chunk, &got);
        if (code == noxa_ape::kDamagedFrame) {
            result.saw_damage_code = true;
        } else if (code != 0) {
            result.other_code = code;
        }
        if (got <= 0) break;
        // Blocks delivered along with an error code are kept before the loop stops; a damaged
        // frame does not stop it.
        result.pcm.insert(result.pcm.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got) * align);
        result.blocks += got;
        if (code != 0 && code != noxa_ape::kDamagedFrame) break;
    }
    return result;
}

}  // namespace noxa_test
