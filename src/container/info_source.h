#pragma once
#include <cstdint>

namespace noxa_ape {

// Anything that answers the information keys: the file information itself,
// or a decoder that answers its own keys and forwards the file keys.
class InfoSource {
public:
    virtual ~InfoSource() = default;
    virtual int64_t get_info(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) = 0;
};

}  // namespace noxa_ape
