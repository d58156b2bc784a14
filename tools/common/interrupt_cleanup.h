#pragma once
// Removal of the temporary files a program is writing when it is
// interrupted: a signal handler that unlinks every file registered here,
// says so on standard error, and then lets the signal end the program as it
// would have (so that a shell sees an interrupted program and stops a loop).
// Registering installs the handler for SIGINT, SIGTERM and SIGHUP once, and
// sets SIGXFSZ aside so that a file size limit is a write error like any.
#include <string>

namespace noxa_tool {

// A slot of the table the handler reads; -1 when none was free (a path too
// long, or more files at once than the table holds), in which case the file
// is not removed on interruption. message is written to standard error when
// the handler removes the file.
int register_interrupt_cleanup(const std::string& path, const std::string& message);

// Frees a slot (ignores -1): the file was renamed into place or removed.
void unregister_interrupt_cleanup(int slot);

}  // namespace noxa_tool
