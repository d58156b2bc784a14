#include "library_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

// Where the libraries are, seen from the program's folder once installed
// (bin/ to lib/ by default, set by the build from the install layout).
#ifndef NOXA_APE_INSTALLED_LIB_DIR
#define NOXA_APE_INSTALLED_LIB_DIR "../lib"
#endif

namespace noxa_tool {
namespace {

// In the build tree the program is in tools/ and the libraries in lib/.
constexpr const char* kBuildTreeLibDir = "../lib";

std::string own_folder() {
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return {};
    const std::string path(self.data(), static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool holds_addon(const std::string& dir) {
    struct stat status {};
    return stat((dir + "/libnoxa_ape.so").c_str(), &status) == 0;
}

}  // namespace

std::string library_dir(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* configured = std::getenv("NOXA_APE_LIB_DIR"); configured && *configured) return configured;
    const std::string folder = own_folder();
    if (folder.empty()) return "lib";
    std::string installed = folder + "/" + NOXA_APE_INSTALLED_LIB_DIR;
    if (holds_addon(installed)) return installed;
    std::string build_tree = folder + "/" + kBuildTreeLibDir;
    if (holds_addon(build_tree)) return build_tree;
    return installed;
}

}  // namespace noxa_tool
