#include "json_text.h"

#include <cstdint>

namespace noxa_tool {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// prefix followed by the low digits hexadecimal digits of value.
std::string hex_escape(const char* prefix, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out = prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 15];
    return out;
}

// Length of the well-formed UTF-8 sequence at text[at], or 0 when there is
// none (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut).
size_t utf8_sequence(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t low = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0x80;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = 0x800;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = 0x10000;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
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
            ++at;
            continue;
        }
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
