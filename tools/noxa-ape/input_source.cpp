/*
 * Opens a path as a byte source, ruling out folders first, and words the failures for the user.
 */
#include "input_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "console.h"
#include "container/file_source.h"

namespace noxa_tool {

std::unique_ptr<noxa_ape::ByteSource> open_input_source(const std::string& path, std::string& error) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "is a folder, not a file";
        return nullptr;
    }
    // Cleared so that an error left by an earlier call, such as the stat above, is not reported as
    // the reason; zero afterwards gives "unknown reason".
    errno = 0;
    auto source = noxa_ape::FileSource::open(path);
    if (!source) error = std::string("cannot open: ") + (errno != 0 ? std::strerror(errno) : "unknown reason");
    return source;
}

int report_failure(const std::string& path, const std::string& message) {
    print_err("noxa-ape: " + path + ": " + message + "\n");
    return 1;
}

}  // namespace noxa_tool
