#pragma once
// Decoding a whole file only to check it: every frame against its CRC, on
// one thread or with the frames spread over several, the damaged ones named
// in order. The PCM itself is dropped.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "decode/frame_cursor.h"
#include "predict/kernels/filter_kernels.h"

namespace noxa_ape {

struct FrameCheckOptions {
    // Threads decoding frames; 1 or less decodes in order on the caller's.
    int32_t workers = 1;
    // The filters' kernel tier instead of the processor's best.
    std::optional<KernelTier> tier;
    // Called after each piece with the blocks checked so far and the file's.
    std::function<void(int64_t done, int64_t total)> progress;
};

struct FrameCheck {
    bool opened = false;
    int32_t open_code = 0;  // open_decoder's code when the file did not open
    // The block size the header gives is beyond what any file holds.
    bool unsupported_block_size = false;
    int64_t block_align = 0;
    int64_t blocks = 0;  // checked
    int64_t total_blocks = 0;
    int64_t frames = 0;
    std::vector<int32_t> damaged_frames;  // ascending
    // The decoder's code when decoding could not go on (the blocks before
    // it were checked); 0 otherwise.
    int32_t stop_code = 0;

    // Decoding reached neither the end nor a reason: the stream ran out.
    bool ended_early() const { return opened && stop_code == 0 && blocks < total_blocks && damaged_frames.empty(); }
    bool passed() const { return opened && stop_code == 0 && blocks == total_blocks && damaged_frames.empty(); }
};

// Opens the file through opener (once for the reader and once per worker)
// and decodes it to its end. Throws only std::bad_alloc.
FrameCheck check_frames(const SourceOpener& opener, const FrameCheckOptions& options);

}  // namespace noxa_ape
