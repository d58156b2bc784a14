// noxa-ape cue FILE: prints the cue sheet that the file's APE tag carries,
// byte for byte, so that `noxa-ape cue album.ape > album.cue` gives the sheet
// back as it was stored.
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "container/shared_file.h"
#include "container/stream_locator.h"
#include "embedded_cue_sheet.h"
#include "input_file.h"

namespace noxa_tool {
namespace {

// Has no program name, because usage_error puts "usage: noxa-ape " in front.
constexpr const char* kUsage = "cue FILE";
constexpr const char* kDetails =
    "  Prints the cue sheet stored in the file's APE tag (the item Cuesheet, in any case) as\n"
    "  stored. Exit status 1, with a message, when the file has none.\n";

// Returns the exit status, so that run_cue can report and leave in one statement.
int fail(const std::string& path, const std::string& message) {
    print_err("noxa-ape: " + path + ": " + message + "\n");
    return 1;
}

int run_cue(const std::vector<std::string>& arguments) {
    std::string path;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        // Only the first "--" ends the options; after it a name such as "-album.ape" is taken as
        // the file. A lone "-" passes the length test below and is a file name too.
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            print_err("noxa-ape cue: unknown option '" + argument + "'\n");
            return usage_error(kUsage);
        } else if (path.empty()) {
            path = argument;
        } else {
            return usage_error(kUsage);
        }
    }
    if (path.empty()) return usage_error(kUsage);

    const OpenedInput input = open_input(path);
    if (!input.file) return fail(path, input.error);
    noxa_ape::DescriptorSource source(input.file);
    // Only the sign of the result is used: a file without a stream is turned away before its tag
    // is looked at.
    if (noxa_ape::locate_stream(&source, false) < 0) return fail(path, "not a Monkey's Audio file (no stream found)");
    const EmbeddedCueSheet sheet = read_embedded_cue_sheet(&source);
    if (!sheet.found) return fail(path, sheet.error);
    // No newline is added, since the output must equal the stored bytes.
    print_out(sheet.bytes);
    return 0;
}

// Runs during static initialization; the strings it passes are constants, so they are ready
// whatever order the files' constructors run in.
const CommandRegistration registration("cue", kUsage, kDetails, run_cue);

}  // namespace
}  // namespace noxa_tool
