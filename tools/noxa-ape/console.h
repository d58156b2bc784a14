#pragma once
// Everything the tool prints goes through here, so that a failed write to
// standard output (a full disk behind a redirection, a closed pipe) ends in
// exit status 1 instead of passing unnoticed. Standard error has nowhere to
// report its own failures to.
#include <string>

namespace noxa_tool {

void print_out(const std::string& text);
void print_err(const std::string& text);

// Hands what was printed so far to the reader at the other end.
void flush_out();

// Flushes standard output; answers status, or 1 (with a message) when
// anything written to standard output was lost.
int finish_output(int status);

}  // namespace noxa_tool
