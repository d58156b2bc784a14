#pragma once
// A file being written under a temporary name in its destination's folder,
// given the destination's name only once it is whole: the writers of decode,
// split and encode all go through it, so that a destination is either absent
// (or as it was) or complete, whatever fails on the way. The temporary file
// is removed when the object goes without having been committed, and also
// when the program is interrupted (SIGINT, SIGTERM, SIGHUP) meanwhile.
#include <cstdio>
#include <memory>
#include <string>

#include "container/shared_file.h"

namespace noxa_tool {

// Why a destination cannot be written, found before anything is: the input
// itself (by another name too), or an existing file that replacing was not
// asked for. Empty when it can be written. *exists tells the second case.
std::string destination_problem(const noxa_ape::SharedFile* input, const std::string& path, bool replace, bool* exists);

class PendingOutput {
public:
    // A new, empty temporary file beside path; null with *error set (naming
    // the folder and the system's reason) when none can be made.
    static std::unique_ptr<PendingOutput> create(const std::string& path, std::string* error);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temporary() const { return temporary_; }
    // The descriptor, open for reading and writing; -1 once closed.
    int descriptor() const { return descriptor_; }
    // A stream over the descriptor, which the object then closes through
    // it; null with errno set when none can be made.
    std::FILE* stream();

    // Closes the file; false with *error ("cannot write PATH: reason") when
    // what was buffered or written could not be kept.
    bool close(std::string* error);
    // Closes the file and gives it path's name. Without replace, never over a
    // file that is there (*exists is then set). False with *error set; the
    // temporary file is gone either way.
    bool commit(bool replace, std::string* error, bool* exists);

private:
    PendingOutput(std::string path, std::string temporary, int descriptor, int cleanup_slot);

    std::string path_;
    std::string temporary_;
    int descriptor_;
    std::FILE* stream_ = nullptr;
    int cleanup_slot_;
    bool committed_ = false;
};

// "cannot write PATH: reason", the message of every failed write.
std::string write_failure(const std::string& path, int error);

}  // namespace noxa_tool
