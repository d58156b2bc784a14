#pragma once
// A file of this format as the encoder's input, of any version the decoder
// reads: its PCM decoded, its stored WAV header and terminating data kept,
// and its tags (an APE tag, an ID3v1 tag behind it) carried over as they
// are. A damaged input is refused, never re-encoded into a file that looks
// sound: a frame that fails its check stops the reading and is named, and
// so does a stored digest that the file's bytes do not match.
#include <cstdint>
#include <memory>
#include <string>

#include "container/shared_file.h"
#include "input/pcm_input.h"

namespace noxa_tool {

// Opens file (whose stream must already be known to be there); null with
// *error set. workers threads decode its frames.
std::unique_ptr<PcmInput> open_ape_input(const std::shared_ptr<const noxa_ape::SharedFile>& file, int32_t workers,
                                         std::string* error);

}  // namespace noxa_tool
