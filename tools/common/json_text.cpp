/*
 * Both public functions share one walk over the text, rewrite, which deals with multi-byte
 * sequences and malformed bytes itself. They differ only in the callback that decides how a single
 * ASCII byte is written.
 */
#include "json_text.h"

#include <cstdint>

#include "utf8_text.h"

namespace noxa_tool {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// prefix followed by the low digits hexadecimal digits of value.
std::string hex_escape(const char* prefix, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = prefix;
    // Goes from the highest digit down, keeping leading zeros: 0x1F with 4 digits uses shifts 12,
    // 8, 4 and 0 and gives 001f.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
    return out;
}

// Walks text, copying well-formed sequences and handing each ASCII control
// character to escape.
template <typename Escape>
std::string rewrite(const std::string& text, Escape escape) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence(text, at);
        if (length == 0) {
            out += kReplacement;
            // Moving on by a single byte means that each malformed byte gets its own replacement,
            // and a valid sequence right after it is still recognised.
            ++at;
            continue;
        }
        // Printable characters come this way too, so the callback must append those it does not
        // escape, or they are lost.
        if (length == 1) {
            escape(static_cast<uint8_t>(text[at]), out);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

}  // namespace

std::string json_string(const std::string& text) {
    return "\"" +
           rewrite(text,
                   [](uint8_t c, std::string& out) {
                       if (c == '"' || c == '\\') {
                           out += '\\';
                           out += static_cast<char>(c);
                       } else if (c < 0x20 || c == 0x7F) {
                           out += hex_escape("\\u", c, 4);
                       } else {
                           out += static_cast<char>(c);
                       }
                   }) +
           "\"";
}

std::string printable_text(const std::string& text) {
    return rewrite(text, [](uint8_t c, std::string& out) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += hex_escape("\\x", c, 2);
        } else {
            out += static_cast<char>(c);
        }
    });
}

}  // namespace noxa_tool
