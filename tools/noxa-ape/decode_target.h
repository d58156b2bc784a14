#pragma once
// Where one decoded file goes, as the decode command planned it.
#include <string>

namespace noxa_tool {

struct DecodeTarget {
    bool to_stdout = false;
    std::string path;      // the output file, unless to_stdout
    bool replace = false;  // an existing file of that name may be replaced

    // How messages name the output.
    std::string name() const { return to_stdout ? "standard output" : path; }
};

}  // namespace noxa_tool
