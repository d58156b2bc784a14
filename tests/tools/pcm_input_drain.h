#pragma once
// Everything an encoder input hands out, read as the encoding job reads it:
// the PCM in pieces of a few blocks, then the bytes behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "input/pcm_input.h"

namespace noxa_tool_test {

struct Drained {
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> terminating;
    std::string error;  // the input's, when reading failed
};

inline Drained drain(noxa_tool::PcmInput& input, int64_t piece = 333) {
    Drained out;
    const int64_t align = input.layout().format.block_align();
    std::vector<uint8_t> buffer(static_cast<size_t>(align * piece));
    for (int64_t got; (got = input.read(buffer.data(), piece)) != 0;) {
        if (got < 0) {
            out.error = input.error();
            return out;
        }
        out.pcm.insert(out.pcm.end(), buffer.begin(), buffer.begin() + got * align);
    }
    if (!input.read_terminating(&out.terminating)) out.error = input.error();
    return out;
}

}  // namespace noxa_tool_test
