// noxa-ape: command-line front end over the decoder and the add-on.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command.h"

#ifndef NOXA_APE_VERSION
#error "NOXA_APE_VERSION comes from the CMake project version"
#endif

namespace noxa_tool {
namespace {

struct Command {
    const char* usage;
    const char* details;
    CommandFunction run;
};

std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

void print_usage(std::FILE* out) {
    std::fprintf(out, "usage:\n");
    for (const auto& [name, command] : commands()) std::fprintf(out, "  noxa-ape %s\n", command.usage);
    std::fprintf(out, "  noxa-ape --help | --version\n");
}

void print_help() {
    print_usage(stdout);
    for (const auto& [name, command] : commands()) std::printf("\n%s:\n%s", name.c_str(), command.details);
    std::printf("\nExit status: 0 on success, 1 when a file fails, 2 for a command line that does not parse.\n");
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, const char* details,
                                         CommandFunction run) {
    commands()[name] = Command{usage, details, run};
}

int usage_error(const char* usage) {
    std::fprintf(stderr, "usage: noxa-ape %s\n", usage);
    return kUsageStatus;
}

bool asks_for_help(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

}  // namespace noxa_tool

int main(int argc, char** argv) {
    using namespace noxa_tool;
    if (argc < 2) {
        print_usage(stderr);
        return kUsageStatus;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        print_help();
        return 0;
    }
    if (first == "--version") {
        std::printf("noxa-ape %s\n", NOXA_APE_VERSION);
        return 0;
    }
    auto it = commands().find(first);
    if (it == commands().end()) {
        std::fprintf(stderr, "noxa-ape: unknown command '%s'\n", first.c_str());
        print_usage(stderr);
        return kUsageStatus;
    }
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (asks_for_help(arguments)) {
        std::printf("usage: noxa-ape %s\n%s", it->second.usage, it->second.details);
        return 0;
    }
    return it->second.run(arguments);
}
