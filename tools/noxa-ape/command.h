#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "opened_file.h"  // kBeyondSeekTableMessage

namespace noxa_tool {

using CommandFunction = int (*)(const std::vector<std::string>& arguments);

// Exit status of a command line that does not parse (the usage goes to
// standard error).
constexpr int kUsageStatus = 2;

// Each subcommand registers itself from its own file with a static
// CommandRegistration, so that adding a command touches no other file.
// usage is the one-line synopsis behind "noxa-ape"; details explains the
// options, one per line, for --help.
// The constructor runs before main: a failure to allocate the table entry
// ends the program there.
struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, const char* details, CommandFunction run) noexcept;
};

// Prints "usage: noxa-ape <usage>" to standard error and answers kUsageStatus.
int usage_error(const char* usage);

// True for "--help" or "-h", which every command answers with its usage on
// standard output before looking at anything else.
bool asks_for_help(const std::vector<std::string>& arguments);

// The N of "-j N": a count of workers from 1 to 4096; false for anything
// else, leaving jobs untouched.
bool parse_jobs(const std::string& text, unsigned& jobs);

// The count of "-j" when none is given: the number of processors.
unsigned default_jobs();

// Takes the option at arguments[i], moving i past any value it consumes;
// false (with a message printed) when it does not parse.
using OptionTaker = std::function<bool(const std::vector<std::string>& arguments, size_t& i)>;

// Walks a command's arguments: "-" and anything not beginning with '-' (and
// everything after "--") is a FILE, added to inputs in order; the rest goes
// to take_option. False as soon as an option does not parse.
bool walk_arguments(const std::vector<std::string>& arguments, std::vector<std::string>& inputs,
                    const OptionTaker& take_option);

}  // namespace noxa_tool
