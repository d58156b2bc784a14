#pragma once
#include <string>

namespace noxa_test {

// The noxa-ape tool as the start of a shell command. In a cross build the
// tool runs through the target's emulator (NOXA_APE_TOOL_RUNNER, empty for a
// native build), since the shell cannot start a foreign binary by itself.
inline std::string tool_command() {
    return std::string(NOXA_APE_TOOL_RUNNER) + "\"" + NOXA_APE_TOOL_PATH + "\"";
}

}  // namespace noxa_test
