#pragma once
// decode --host: decoding the way an application does, through the host.
// The stand-in host library is loaded, the add-on registered with it as a
// plugin, each file opened through the host's plugin system and its
// samples pulled through the stream callbacks, in the host's sample format
// (16-bit for 24-bit files, or 32-bit float).
#include <optional>
#include <string>

#include "block_position.h"
#include "output_plan.h"

namespace noxa_tool {

struct HostDecodeOptions {
    bool float_samples = false;
    bool raw = false;
    bool quiet = false;
    std::optional<Position> skip;
    std::optional<Position> until;
};

class HostDecoder {
public:
    // Loads the host and the add-on from lib_dir; false (with a message on
    // standard error) when either cannot be loaded.
    bool load(const std::string& lib_dir);

    // Decodes input to target; the exit status of that file (2 for a range
    // that does not fit it).
    int decode(const std::string& input, const OutputTarget& target, const HostDecodeOptions& options);

private:
    struct Calls;
    const Calls* calls_ = nullptr;
};

}  // namespace noxa_tool
