#pragma once
// Text made safe for the tool's JSON output.
#include <string>

namespace noxa_tool {

// text as a quoted JSON string: quotes, backslashes and control characters
// escaped; bytes that are not UTF-8 replaced by U+FFFD, so that the output
// stays valid JSON whatever a file name or a tag holds.
std::string json_string(const std::string& text);

// text for plain-text output: bytes that are not UTF-8 replaced by U+FFFD,
// control characters written as \n, \t or \xNN.
std::string printable_text(const std::string& text);

}  // namespace noxa_tool
