#pragma once
#include <cstdint>
#include <memory>

#include "container/byte_source.h"
#include "container/file_info.h"

namespace noxa_ape {

class ApeDecoder;

// Builds the file information over source and the decoder for the file's
// version (the whole file). error_out (may be null) receives 0, 1002 when the
// file does not parse, -1 when building threw, or the decoder's refusal code.
std::unique_ptr<ApeDecoder> open_decoder(ByteSource* source, int32_t* error_out);

// Chooses and builds the decoder over info, which it owns in every case.
// A nonzero *error_out on entry means info is not usable.
std::unique_ptr<ApeDecoder> create_decoder(std::unique_ptr<FileInfo> info, int32_t start_block, int32_t finish_block,
                                           int32_t* error_out);

}  // namespace noxa_ape
