#include "container/file_beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace noxa_ape {
namespace {

constexpr int kNameAttempts = 100;

}  // namespace

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string next_name_beside(const std::string& path, const char* purpose) {
    static std::atomic<unsigned> counter{0};
    return folder_of(path) + "/." + name_of(path) + "." + purpose + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++);
}

int create_file_beside(const std::string& path, const char* purpose, mode_t mode, std::string* name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *name = next_name_beside(path, purpose);
        const int descriptor = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

}  // namespace noxa_ape
