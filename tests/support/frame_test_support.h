#pragma once
// Opening corpus files (or edited copies) with the frame decoder directly
// and decoding them whole, for the frame decoder's tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/memory_source.h"
#include "decode/frame_decoder.h"

namespace noxa_test {

struct FrameRecorder final : noxa_ape::FrameListener {
    std::vector<int32_t> damaged;
    int32_t checked = 0;
    std::vector<uint32_t> checks;  // the decoded check values, in decoding order
    void frame_checked(int32_t frame, bool is_damaged) override {
        ++checked;
        if (is_damaged) damaged.push_back(frame);
    }
    void frame_decoded(int32_t, uint32_t check) override { checks.push_back(check); }
};

// A decoder over bytes held in memory; decoder is null when the file does
// not open (error then holds the FileInfo's or the decoder's code).
struct OpenedFile {
    std::unique_ptr<noxa_ape::MemorySource> source;
    std::unique_ptr<noxa_ape::FrameDecoder> decoder;
    FrameRecorder frames;
    int32_t error = 0;
};

std::unique_ptr<OpenedFile> open_frame_decoder(std::vector<uint8_t> bytes, int32_t start_block = -1,
                                               int32_t finish_block = -1);

struct DecodeResult {
    std::vector<uint8_t> pcm;
    int64_t blocks = 0;
    bool saw_damage_code = false;  // some get_data returned 1009
    int32_t other_code = 0;        // last code other than 0 and 1009
};

// Decodes to the end in calls of chunk blocks.
DecodeResult decode_to_end(noxa_ape::FrameDecoder& decoder, int32_t chunk = 4096);

}  // namespace noxa_test
