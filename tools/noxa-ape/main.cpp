// noxa-ape: command-line front end over the decoder and the add-on.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "console.h"
#include "noxa_ape/version.h"

namespace noxa_tool {
namespace {

// The two texts are kept as bare pointers, so whoever registers a command must pass strings that
// last as long as the program, such as literals.
struct Command {
    const char* usage;
    const char* details;
    CommandFunction run;
};

// The table is built on first use. Registrations in different source files run in no fixed order
// before main, and a plain global map might not be constructed yet when the first of them arrives.
// Being a map, it also lists the commands by name in the help.
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

std::string usage_text() {
    std::string text = "usage:\n";
    for (const auto& [name, command] : commands()) text += std::string("  noxa-ape ") + command.usage + "\n";
    return text + "  noxa-ape --help | --version\n";
}

std::string help_text() {
    std::string text = usage_text();
    for (const auto& [name, command] : commands()) text += "\n" + name + ":\n" + command.details;
    return text + "\nExit status: 0 on success, 1 when a file fails, 2 for a command line that does not parse.\n";
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, const char* details,
                                         CommandFunction run) noexcept {
    // A second registration under the same name replaces the first. As the constructor is
    // noexcept, an exception while inserting ends the program.
    commands()[name] = Command{usage, details, run};
}

int usage_error(const char* usage) {
    print_err(std::string("usage: noxa-ape ") + usage + "\n");
    return kUsageStatus;
}

// Runs before the command parses anything, so help wins over otherwise invalid arguments, and -h
// counts even where an option's value would stand. After "--" such words are file names.
bool asks_for_help(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

// hardware_concurrency may answer 0 when the number is unknown; the result is then 1.
unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// Sorts arguments into inputs and options, keeping the inputs in order. It prints nothing itself
// when take_option refuses an argument, and inputs may by then be partly filled.
bool walk_arguments(const std::vector<std::string>& arguments, std::vector<std::string>& inputs,
                    const OptionTaker& take_option) {
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument are inputs, not options.
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            inputs.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (!take_option(arguments, i)) {
            return false;
        }
    }
    return true;
}

bool parse_jobs(const std::string& text, unsigned& jobs) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // strtoul accepts a minus sign and wraps the value round, hence the test of the first
    // character. "4x" stops at the x and is refused, and a number too large for the type comes
    // back as the type's maximum, which is above 4096. jobs is left untouched on failure.
    if (text.empty() || text[0] == '-' || *end != '\0' || value == 0 || value > 4096) return false;
    jobs = static_cast<unsigned>(value);
    return true;
}

}  // namespace noxa_tool

int main(int argc, char** argv) {
    using namespace noxa_tool;
    if (argc < 2) {
        print_err(usage_text());
        return kUsageStatus;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        print_out(help_text());
        return finish_output(0);
    }
    if (first == "--version") {
        print_out(std::string("noxa-ape ") + NOXA_APE_VERSION + "\n");
        return finish_output(0);
    }
    auto it = commands().find(first);
    if (it == commands().end()) {
        print_err("noxa-ape: unknown command '" + first + "'\n" + usage_text());
        return kUsageStatus;
    }
    // At least two arguments are certain here, so the range is valid, and empty when the command
    // stands alone.
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (asks_for_help(arguments)) {
        print_out(std::string("usage: noxa-ape ") + it->second.usage + "\n" + it->second.details);
        return finish_output(0);
    }
    return finish_output(it->second.run(arguments));
}
