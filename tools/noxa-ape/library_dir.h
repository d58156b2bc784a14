#pragma once
#include <string>

namespace noxa_tool {

// The folder holding the host library (libnoxa.so) and the add-on
// (libnoxa_ape.so): the given folder (--lib-dir) when not empty, else
// NOXA_APE_LIB_DIR, else found from where this program itself is, so that
// an installed copy and a build tree both work with no setting at all.
std::string library_dir(const std::string& given);

}  // namespace noxa_tool
