#pragma once
// Opening a file the user names, with the system's reason when it fails.
#include <memory>
#include <string>

#include "container/byte_source.h"

namespace noxa_tool {

// Null with error set ("cannot open: No such file or directory", "is a
// folder") when path cannot be read as a file.
std::unique_ptr<noxa_ape::ByteSource> open_input_source(const std::string& path, std::string& error);

// Prints "noxa-ape: path: message" to standard error; answers 1.
int report_failure(const std::string& path, const std::string& message);

}  // namespace noxa_tool
