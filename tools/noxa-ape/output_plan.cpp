/*
 * Turns a command's inputs and its -o value into one output target per input, before any output
 * file is opened. Whether -o means a folder is decided once for the whole run, and that folder is
 * made first; the loop then picks a path or standard output for each input. A set of what is
 * already planned catches clashes between inputs. A plan refused midway leaves the earlier targets
 * in the list, so callers must go by the result.
 */
#include "output_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "console.h"

namespace noxa_tool {
namespace {

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_folder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir -p; an empty string on success, else why not.
std::string make_folder(const std::string& path) {
    // Makes each prefix in turn, starting the search at 1 to pass over a leading slash: "a/b/"
    // tries "a", "a/b" and "a/b/". An existing entry is no error, even if it is a file, so the
    // last line checks what the full path really is.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
        if (at == std::string::npos) break;
    }
    return is_folder(path) ? "" : "is not a folder";
}

}  // namespace

std::string default_output(const std::string& input, const std::string& extension) {
    const size_t slash = input.find_last_of('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.find_last_of('.');
    // A dot counts as an extension only after the first character of the name. "a.b/song" (dot 1,
    // name 4) and ".ape" (dot 0, name 0) get the extension appended, while "x/song.ape" (dot 6,
    // name 2) becomes "x/song.wav".
    if (dot == std::string::npos || dot <= name) return input + extension;
    return input.substr(0, dot) + extension;
}

bool plan_outputs(const OutputPlan& plan, const std::vector<std::string>& inputs, std::vector<OutputTarget>& targets,
                  bool* folder_failed) {
    const std::string prefix = std::string("noxa-ape ") + plan.command + ": ";
    const bool several = inputs.size() > 1;
    const std::string& out = plan.output;
    // With several inputs -o has to be a folder, existing or not. With one input it is a folder
    // only if it ends in a slash or already is one; otherwise it names the file.
    const bool into_folder = !out.empty() && out != "-" && (several || out.back() == '/' || is_folder(out));
    if (out == "-" && !plan.allows_stdout) {
        print_err(prefix + "cannot write to standard output; give -o with a file or a folder\n");
        return false;
    }
    if (several && out == "-") {
        print_err(prefix + "-o - takes one FILE\n");
        return false;
    }
    if (into_folder) {
        const std::string problem = make_folder(out);
        if (!problem.empty()) {
            print_err("noxa-ape: " + out + ": cannot make the output folder: " + problem + "\n");
            *folder_failed = true;
            return false;
        }
    }
    const std::string folder = into_folder && out.back() != '/' ? out + "/" : out;
    // Holds the output paths, and "-" as the mark that standard input has been used.
    std::set<std::string> planned;
    for (const std::string& input : inputs) {
        OutputTarget target;
        target.replace = plan.force;
        if (input == "-" && planned.count("-") != 0) {
            print_err(prefix + "standard input can be read once\n");
            return false;
        }
        if (into_folder) {
            target.path = folder;
            // The input's own folder is dropped: "a/x.ape" goes to "x.wav" in the output folder.
            target.path += input == "-" ? "stdin" + plan.extension : base_name(default_output(input, plan.extension));
        } else if (out == "-" || (out.empty() && input == "-")) {
            if (!plan.allows_stdout) {
                print_err(prefix + "give -o to name the output of standard input\n");
                return false;
            }
            target.to_stdout = true;
        } else if (!out.empty()) {
            // Only a single input gets here, as several would have made -o a folder.
            target.path = out;
            target.replace = plan.force || plan.named_file_replaced;
        } else {
            target.path = default_output(input, plan.extension);
        }
        // An explicit -o - is let through to a terminal; only the implied choice is refused.
        if (target.to_stdout && out.empty() && isatty(STDOUT_FILENO) == 1) {
            print_err(prefix + "standard output is a terminal; give -o to name the output\n");
            return false;
        }
        // With -o DIR, "x/a.ape" and "y/a.ape" both become "DIR/a.wav", and the second would
        // overwrite the first.
        if (!target.to_stdout && !planned.insert(target.path).second) {
            print_err(prefix + "two FILEs would both be written to " + target.path + "\n");
            return false;
        }
        if (input == "-") planned.insert("-");
        targets.push_back(target);
    }
    return true;
}

}  // namespace noxa_tool
