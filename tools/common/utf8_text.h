#pragma once
// UTF-8 as the tool's readers check and write it, and the conversion of
// text of unknown encoding (cue sheets, which older software wrote in the
// Windows code page) to UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

namespace noxa_tool {

// Length of the well-formed UTF-8 sequence at text[at], or 0 when there is
// none (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut).
size_t utf8_sequence(const std::string& text, size_t at);

// Appends code point (at most U+10FFFF) encoded as UTF-8.
void append_utf8(uint32_t code, std::string& out);

// text with every well-formed UTF-8 sequence kept and every other byte read
// as a character of Windows-1252 (Latin-1 with typographic characters in
// 0x80 to 0x9F; its five unassigned bytes become the C1 controls of the same
// value), so that the result is always valid UTF-8.
std::string utf8_or_windows1252(const std::string& text);

}  // namespace noxa_tool
