#pragma once
// Opening what the user names as an input: a file on disk, or "-" for
// standard input. Failures carry the system's own reason.
#include <memory>
#include <string>

#include "container/shared_file.h"

namespace noxa_tool {

struct OpenedInput {
    std::shared_ptr<const noxa_ape::SharedFile> file;  // null on failure
    std::string error;                                 // why, when file is null
};

// A regular file is read where it is. Standard input ("-") and anything
// else that cannot seek (a pipe, a named pipe, a terminal) is first copied
// to a temporary file: the decoder seeks (the seek table, the frames, the
// bytes behind the audio, the tags at the end), a file of this format can
// reach 4 GiB, which a 32-bit process cannot hold in memory, and a file on
// disk costs no memory at all whatever its size. The copy is made with
// mkstemp in TMPDIR (or /tmp) and unlinked at once, so that nothing is left
// behind however the program ends. A pipe that closes early gives a
// shorter file, which then decodes like any file that was cut short.
OpenedInput open_input(const std::string& path);

// Reads all of a small input (a file, or "-") into bytes, refusing one of
// more than max_bytes as "larger than WHAT can be (N bytes)"; false with
// error set.
bool read_whole_input(const std::string& path, int64_t max_bytes, const char* what, std::string& bytes,
                      std::string& error);

// The folder the copies of standard input go to.
std::string temporary_folder();

}  // namespace noxa_tool
