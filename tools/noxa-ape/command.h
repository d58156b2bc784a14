#pragma once
#include <string>
#include <vector>

namespace noxa_tool {

// Why a file that parses is still refused: its compressed data lies further
// behind the stream's start than the 32-bit seek table can address.
constexpr const char* kBeyondSeekTableMessage =
    "larger than the format allows: its compressed data reaches past the 4 GiB that the seek table can address";

using CommandFunction = int (*)(const std::vector<std::string>& arguments);

// Each subcommand registers itself from its own file with a static
// CommandRegistration, so that adding a command touches no other file.
struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, CommandFunction run);
};

}  // namespace noxa_tool
