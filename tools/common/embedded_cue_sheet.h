#pragma once
// The cue sheet that album images carry in their APE tag, as the item
// "Cuesheet" (writers differ in its case).
#include <string>

#include "container/byte_source.h"

namespace noxa_tool {

struct EmbeddedCueSheet {
    bool found = false;
    // The item's value as stored, without the NUL bytes some writers end it
    // with.
    std::string bytes;
    // Why there is none; empty when found.
    std::string error;
};

// Reads the sheet from the tag of the file behind source (its size known).
EmbeddedCueSheet read_embedded_cue_sheet(noxa_ape::ByteSource* source);

}  // namespace noxa_tool
