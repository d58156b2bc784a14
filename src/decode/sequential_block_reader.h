#pragma once
// The block reader that decodes on the calling thread, with one decoder.
#include <memory>

#include "container/byte_source.h"
#include "decode/ape_decoder.h"
#include "decode/block_reader.h"

namespace noxa_ape {

// A block reader that can also move: the next read begins at block, which
// lies in [first, end]; a frame met again is checked again. False, with
// error() set, when the decoder cannot be placed there.
class SeekableBlockReader : public BlockReader {
public:
    virtual bool seek(int64_t block) = 0;
    // Whether frame was found damaged (damaged_frames() holds it).
    virtual bool damaged(int32_t frame) const = 0;
};

// Reads blocks [first, end) through decoder, which reads from source (both
// owned). Every frame is checked: the frame decoder names the frames it
// replaced by silence; the legacy decoder stops at a frame that fails, and
// the reader then writes that frame's blocks as silence itself and goes on
// at the next frame.
std::unique_ptr<SeekableBlockReader> make_sequential_reader(std::unique_ptr<ByteSource> source,
                                                            std::unique_ptr<ApeDecoder> decoder, int64_t first,
                                                            int64_t end);

}  // namespace noxa_ape
