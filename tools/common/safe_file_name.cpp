#include "safe_file_name.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "utf8_text.h"

namespace noxa_tool {
namespace {

constexpr char kReplacement = '_';

bool refused_ascii(uint8_t c) { return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr; }

// The C1 controls (U+0080 to U+009F), two bytes in UTF-8.
bool c1_control(const std::string& text, size_t at, size_t length) {
    return length == 2 && static_cast<uint8_t>(text[at]) == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
}

bool trimmed(char c) { return c == '.' || c == ' '; }

// Windows reserves these names for devices in every folder, whatever
// extension follows them.
bool device_name(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Cuts name to max_bytes at a sequence boundary (name is valid UTF-8), then
// trims the dots and blanks that the cut may have left at its end.
void bound_and_trim(std::string& name, size_t max_bytes) {
    if (name.size() > max_bytes) {
        size_t end = max_bytes;
        while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    while (!name.empty() && trimmed(name.back())) name.pop_back();
}

}  // namespace

std::string safe_file_name(const std::string& text, size_t max_bytes) {
    std::string name;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence(text, at);
        if (length == 0 || (length == 1 && refused_ascii(static_cast<uint8_t>(text[at]))) ||
            c1_control(text, at, length)) {
            name += kReplacement;
            at += length == 0 ? 1 : length;
            continue;
        }
        // Leading dots would hide the file, or name the folder or its parent.
        if (!(name.empty() && trimmed(text[at]))) name.append(text, at, length);
        at += length;
    }
    bound_and_trim(name, max_bytes);
    if (device_name(name)) {
        name.insert(name.begin(), kReplacement);
        bound_and_trim(name, max_bytes);
    }
    return name;
}

}  // namespace noxa_tool
