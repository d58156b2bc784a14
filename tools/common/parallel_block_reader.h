#pragma once
// The block reader that decodes several frames at once, on worker threads,
// and hands the blocks out in order: the same bytes, damaged frames and
// errors as the sequential reader.
#include <cstdint>
#include <memory>
#include <string>

#include "container/shared_file.h"
#include "decode/block_reader.h"

namespace noxa_tool {

// Reads blocks [first, end) of file with `workers` threads decoding frames,
// each through a source of its own over the file; null with *error set when
// no decoder can be built.
std::unique_ptr<noxa_ape::BlockReader> make_parallel_reader(const std::shared_ptr<const noxa_ape::SharedFile>& file,
                                                            int64_t first, int64_t end, int32_t workers,
                                                            std::string* error);

}  // namespace noxa_tool
