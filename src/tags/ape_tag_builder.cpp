/*
 * Builds the bytes of an APEv2 tag from a list of entries: a 32-byte header, the items, and a
 * 32-byte footer. build_ape_tag checks keys, values and total size first and calls lay_out_ape_tag
 * only when all of them pass. lay_out_ape_tag can also be called directly, and then none of those
 * checks apply.
 */
#include "ape_tag_builder.h"

#include <cctype>
#include <cstring>

namespace noxa_ape {
namespace {

constexpr size_t kRecordBytes = 32;
constexpr uint32_t kTagVersion = 2000;
// The header carries this flag and kIsHeader, the footer this one alone, which is how a reader
// tells the two records apart.
constexpr uint32_t kHasHeader = 1u << 31;
constexpr uint32_t kIsHeader = 1u << 29;

// Least significant byte first, whatever the host's byte order: 2000 becomes D0 07 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes 8 + 4 × 4 + 8 = 32 bytes, which has to stay equal to kRecordBytes because the sizes are
// computed from that.
void put_record(std::vector<uint8_t>& out, uint32_t size, uint32_t count, uint32_t flags) {
    static const char kPreamble[] = "APETAGEX";
    out.insert(out.end(), kPreamble, kPreamble + 8);
    put_u32(out, kTagVersion);
    put_u32(out, size);
    put_u32(out, count);
    put_u32(out, flags);
    out.insert(out.end(), 8, 0);
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_utf8(const std::vector<uint8_t>& text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = text[i];
        size_t extra;
        uint32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all be present. A three-byte lead with
        // only two bytes left gives 2 <= 2 and fails before anything past the end is read.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (text[i + k] & 0x3Fu);
        }
        // Indexed by the number of continuation bytes; a smaller code would have fitted a shorter
        // form. C0 80 decodes to 0, below 0x80, and is refused.
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool same_ape_tag_key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for negative values other than EOF, which a
        // signed char can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Returns an empty string for a valid key, otherwise the reason it is refused.
std::string ape_tag_key_error(const std::string& key) {
    if (key.size() < 2 || key.size() > 255) return "a key has 2 to 255 characters: \"" + key + "\"";
    for (const char c : key) {
        // Bytes of 0x80 and up fail either way: as negative values where char is signed, as values
        // above 0x7E where it is not.
        if (c < 0x20 || c > 0x7E) return "a key is printable ASCII: \"" + key + "\"";
    }
    for (const char* reserved : {"ID3", "TAG", "OggS", "MP+"}) {
        if (same_ape_tag_key(key, reserved)) return "the key \"" + key + "\" is reserved";
    }
    return std::string();
}

// The first failure ends the checks, since each runs only while reason is empty. On failure *tag
// is left untouched, and error may be null.
bool build_ape_tag(const std::vector<ApeTagEntry>& entries, std::vector<uint8_t>* tag, std::string* error) {
    std::string reason;
    if (entries.size() > kMaxApeTagBuildItems) reason = "more than " + std::to_string(kMaxApeTagBuildItems) + " items";
    uint64_t body_bytes = 0;
    for (size_t i = 0; i < entries.size() && reason.empty(); ++i) {
        const ApeTagEntry& entry = entries[i];
        reason = ape_tag_key_error(entry.key);
        // Compares with earlier entries only, which covers each pair once; keys differing just in
        // case count as repeated.
        for (size_t j = 0; j < i && reason.empty(); ++j) {
            if (same_ape_tag_key(entries[j].key, entry.key)) reason = "the key \"" + entry.key + "\" is repeated";
        }
        if (reason.empty() && (entry.kind == ApeItemKind::text || entry.kind == ApeItemKind::locator) &&
            !is_utf8(entry.value)) {
            reason = "the value of \"" + entry.key + "\" is not UTF-8 text";
        }
        if (reason.empty() && entry.value.size() > kMaxApeTagBuildBytes - body_bytes) {
            reason = "the tag would exceed " + std::to_string(kMaxApeTagBuildBytes >> 20) + " MiB";
        }
        if (!reason.empty()) break;
        // An item: value size, flags, the key and its NUL, the value.
        body_bytes += 8 + entry.key.size() + 1 + entry.value.size();
    }
    // Adds what the check on each value leaves out: the last item's own overhead and the header
    // and footer.
    if (reason.empty() && body_bytes + 2 * uint64_t{kRecordBytes} > kMaxApeTagBuildBytes) {
        reason = "the tag would exceed " + std::to_string(kMaxApeTagBuildBytes >> 20) + " MiB";
    }
    if (!reason.empty()) {
        if (error != nullptr) *error = reason;
        return false;
    }
    *tag = lay_out_ape_tag(entries);
    return true;
}

std::vector<uint8_t> lay_out_ape_tag(const std::vector<ApeTagEntry>& entries) {
    std::vector<uint8_t> body;
    for (const ApeTagEntry& entry : entries) {
        put_u32(body, static_cast<uint32_t>(entry.value.size()));
        // The kind sits above bit 0, which stays clear.
        put_u32(body, static_cast<uint32_t>(entry.kind) << 1);
        body.insert(body.end(), entry.key.begin(), entry.key.end());
        // The key's length is not stored, so this NUL marks where the value starts.
        body.push_back(0);
        body.insert(body.end(), entry.value.begin(), entry.value.end());
    }
    // The size counts the items and the footer, not the header.
    const auto size = static_cast<uint32_t>(body.size() + kRecordBytes);
    const auto count = static_cast<uint32_t>(entries.size());
    std::vector<uint8_t> bytes;
    bytes.reserve(body.size() + 2 * size_t{kRecordBytes});
    // Both records carry the same size and count. A single item with key "Title" and a 3-byte
    // value takes 8 + 5 + 1 + 3 = 17 bytes, so size is 49 and the whole tag 81.
    put_record(bytes, size, count, kHasHeader | kIsHeader);
    bytes.insert(bytes.end(), body.begin(), body.end());
    put_record(bytes, size, count, kHasHeader);
    return bytes;
}

// Copies the bytes as they are; whether they are UTF-8 is checked in build_ape_tag.
ApeTagEntry text_entry(const std::string& key, const std::string& value) {
    return ApeTagEntry{key, ApeItemKind::text, std::vector<uint8_t>(value.begin(), value.end())};
}

}  // namespace noxa_ape
