#pragma once
#include <cstdint>

namespace noxa_ape {

// Result codes of the decoding core; 0 is success.
enum ResultCode : int32_t {
    kSuccess = 0,
    kFailure = -1,           // no stream, refused version, failed seek or legacy frame
    kShortRead = 1000,       // source delivered less than asked, reader could not reposition
    kUnparsableFile = 1002,  // the file information could not parse the file
    kDamagedFrame = 1009,    // a damaged frame was replaced by silence
    kNoInfoSource = 1011,    // legacy decompressor opened without information source
    kNoBitReader = 1014,     // the frame decoder could not create its bit reader
    kNoBuffer = 2000,        // the bit reader's buffer could not be allocated
    kAbsentArgument = 5000,
};

}  // namespace noxa_ape
