#pragma once
// File names made from text that comes from outside (a cue sheet's titles),
// so that a name can never reach outside the folder it is written into, nor
// be one that a common file system (ext4, NTFS, FAT, APFS) refuses.
#include <cstddef>
#include <string>

namespace noxa_tool {

// text as one path component: path separators, control characters and the
// characters Windows refuses (<>:"/\|?*) become '_', bytes that are not
// UTF-8 too; leading dots and blanks are removed and trailing dots and blanks
// trimmed (Windows drops those silently); a Windows device name (CON, NUL,
// COM1, ...), even with an extension, gets a '_' in front; and the result is
// cut to at most max_bytes bytes without splitting a UTF-8 sequence. Empty
// when nothing is left.
std::string safe_file_name(const std::string& text, size_t max_bytes);

}  // namespace noxa_tool
