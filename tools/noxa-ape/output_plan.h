#pragma once
// Where the outputs of a command over several inputs go (decode, encode):
// beside each input under its default name, into a folder (-o DIR), to one
// named file, or to standard output; planned for all inputs before any is
// read, so that a plan that cannot work is a usage error.
#include <string>
#include <vector>

namespace noxa_tool {

struct OutputTarget {
    bool to_stdout = false;
    std::string path;      // the output file, unless to_stdout
    bool replace = false;  // an existing file of that name may be replaced

    // How messages name the output.
    std::string name() const { return to_stdout ? "standard output" : path; }
};

struct OutputPlan {
    const char* command = "";  // for messages: "decode", "encode"
    std::string extension;     // of default names: ".wav", ".ape"
    std::string output;        // -o: a file, a folder, "-", or empty for the default names
    bool force = false;        // existing files may be replaced
    // The command can write to standard output (-o -, or input - without -o).
    bool allows_stdout = true;
    // A file named by -o is replaced even without force.
    bool named_file_replaced = true;
};

// FILE with the extension of its last path component replaced (or the
// extension appended when it has none).
std::string default_output(const std::string& input, const std::string& extension);

// One target per input; false with a message printed for a plan that cannot
// work, *folder_failed telling the case of an output folder that cannot be
// made (a failure, not a usage error).
bool plan_outputs(const OutputPlan& plan, const std::vector<std::string>& inputs, std::vector<OutputTarget>& targets,
                  bool* folder_failed);

}  // namespace noxa_tool
