// noxa-ape: command-line front end over the decoder and the add-on.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace noxa_tool {
namespace {

struct Command {
    const char* usage;
    CommandFunction run;
};

std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const auto& [name, command] : commands()) std::fprintf(stderr, "  noxa-ape %s\n", command.usage);
    return 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFunction run) {
    commands()[name] = Command{usage, run};
}

}  // namespace noxa_tool

int main(int argc, char** argv) {
    using namespace noxa_tool;
    if (argc < 2) return usage();
    auto it = commands().find(argv[1]);
    if (it == commands().end()) return usage();
    std::vector<std::string> arguments(argv + 2, argv + argc);
    return it->second.run(arguments);
}
