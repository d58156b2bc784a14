// The FLAC input of a build without libFLAC (a cross build for a processor
// whose libFLAC is not installed).
#include "input/flac_input.h"

namespace noxa_tool {

bool flac_input_built() { return false; }

std::unique_ptr<PcmInput> open_flac_input(std::unique_ptr<noxa_ape::ByteSource>, std::string* error) {
    *error = "is a FLAC file, and this noxa-ape was built without libFLAC";
    return nullptr;
}

}  // namespace noxa_tool
