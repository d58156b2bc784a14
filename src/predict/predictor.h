#pragma once
#include <cstdint>

namespace noxa_ape {

// Turns the residuals of one channel back into sample values. Flushed at
// every frame start; decompress is called once per block.
class Predictor {
public:
    virtual ~Predictor() = default;
    // a: the channel's residual; b: the companion value for joint stereo.
    virtual int32_t decompress(int32_t a, int32_t b) = 0;
    virtual int32_t flush() = 0;
};

}  // namespace noxa_ape
