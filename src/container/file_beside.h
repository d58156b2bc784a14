#pragma once
// Files written beside another under a hidden temporary name, to be renamed
// over it once whole: the name's parts, and the creation of a name no one
// else uses.
#include <sys/types.h>

#include <string>

namespace noxa_ape {

// The folder part of path ("." when it has none, "/" at the root) and the
// name part.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

// A name ".NAME.PURPOSE-PID-N" in path's folder, with an N this process has
// not given out before.
std::string next_name_beside(const std::string& path, const char* purpose);

// Creates and opens for writing a new file of such a name with mode (less
// the umask); the descriptor, with *name set, or -1 with errno set.
int create_file_beside(const std::string& path, const char* purpose, mode_t mode, std::string* name);

}  // namespace noxa_ape
