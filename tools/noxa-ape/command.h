#pragma once
#include <string>
#include <vector>

namespace noxa_tool {

using CommandFunction = int (*)(const std::vector<std::string>& arguments);

// Each subcommand registers itself from its own file with a static
// CommandRegistration, so that adding a command touches no other file.
struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, CommandFunction run);
};

}  // namespace noxa_tool
