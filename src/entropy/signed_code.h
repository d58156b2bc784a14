#pragma once
#include <cstdint>

namespace noxa_ape {

// The signed value of a coded unsigned number: odd codes are positive
// ((code + 1) / 2), even ones negative (-code / 2). The code is read as an
// int32 first, so codes of 2^31 and above fold like the encoder's signed
// registers did.
inline int32_t signed_code_value(uint32_t code) {
    const int32_t half = static_cast<int32_t>(code) >> 1;
    return (code & 1u) ? half + 1 : -half;
}

}  // namespace noxa_ape
