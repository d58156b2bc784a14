#pragma once
#include <cstdint>

#include "container/info_source.h"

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
};

}  // namespace noxa_ape
