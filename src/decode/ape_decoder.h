#pragma once
#include <cstdint>

#include "container/info_source.h"
#include "decode/frame_listener.h"

namespace noxa_ape {

// The decoder interface through which the stream layer pulls PCM blocks,
// repositions and asks for information.
class ApeDecoder : public InfoSource {
public:
    // Delivers up to blocks blocks of PCM bytes; *blocks_out (if given)
    // receives the number delivered.
    virtual int32_t get_data(void* destination, int32_t blocks, int32_t* blocks_out) = 0;
    // Repositions to a block number relative to the range start.
    virtual int32_t seek(int32_t block) = 0;

    // Told about every frame as its check is decided. The listener is
    // borrowed; null removes it.
    void set_frame_listener(FrameListener* listener) { listener_ = listener; }

protected:
    FrameListener* listener_ = nullptr;
};

}  // namespace noxa_ape
