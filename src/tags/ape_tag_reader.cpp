/*
 * Parses the tag from the back: footer_end finds the footer, check_footer vets its numbers, and
 * only then does read_ape_tag derive other positions from them. A header, when the flags announce
 * one, must agree with the footer. read_item then walks the items forward over a shared cursor,
 * which a successful call leaves behind its item. Problems travel as strings, empty meaning
 * success, and the first one ends the parse; present and error together tell a missing tag from a
 * refused one.
 */
#include "tags/ape_tag_reader.h"

#include <algorithm>
#include <cstring>

#include "container/little_endian.h"
#include "container/positioned_read.h"
#include "tags/id3v1_tag.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kRecordBytes = 32;  // the header and the footer
constexpr uint32_t kFlagHasHeader = 1u << 31;
constexpr uint32_t kFlagIsHeader = 1u << 29;
constexpr uint32_t kItemHeaderBytes = 8;
constexpr uint32_t kMaxKeyBytes = 255;
// A size word, a flags word, a key of at least one character and its NUL.
constexpr uint32_t kMinItemBytes = kItemHeaderBytes + 2;

struct TagRecord {
    uint32_t version = 0;
    uint32_t size = 0;  // items plus footer
    uint32_t count = 0;
    uint32_t flags = 0;
};

// The magic is compared before anything is stored, so a failed probe leaves record as it was and
// footer_end can try its second place with the same object.
bool read_record(ByteSource* source, int64_t at, TagRecord& record) {
    uint8_t bytes[kRecordBytes];
    if (!read_at(source, at, bytes, sizeof bytes) || std::memcmp(bytes, "APETAGEX", 8) != 0) return false;
    record.version = load_u32(bytes + 8);
    record.size = load_u32(bytes + 12);
    record.count = load_u32(bytes + 16);
    record.flags = load_u32(bytes + 20);
    return true;
}

// Where the footer ends: the end of the file, or the start of an ID3v1 tag
// behind it. -1 when neither place holds a footer.
int64_t footer_end(ByteSource* source, int64_t size, TagRecord& footer) {
    // In a file of 1000 bytes the first probe reads at 968 and the second at 840, which gives an
    // end of 872. The size tests keep both positions from going negative.
    if (size >= kRecordBytes && read_record(source, size - kRecordBytes, footer)) return size;
    if (size >= kId3v1Bytes + kRecordBytes && read_record(source, size - kId3v1Bytes - kRecordBytes, footer)) {
        return size - kId3v1Bytes;
    }
    return -1;
}

// The checks of the footer against itself, the file and the limits; the
// reason of the first that fails, or empty.
std::string check_footer(const TagRecord& footer, int64_t end) {
    if (footer.version != 1000 && footer.version != 2000) {
        return "unknown tag version " + std::to_string(footer.version);
    }
    if (footer.flags & kFlagIsHeader) return "its footer is marked as a header";
    if (footer.size < kRecordBytes) return "its size " + std::to_string(footer.size) + " is smaller than its footer";
    if (footer.size > kMaxApeTagBytes) return "oversized (" + std::to_string(footer.size) + " bytes)";
    const bool has_header = footer.version == 2000 && (footer.flags & kFlagHasHeader);
    // The sum is taken in 64 bits, so it cannot wrap. Passing here also means that the header
    // position computed in read_ape_tag is not negative.
    if (int64_t{footer.size} + (has_header ? kRecordBytes : 0) > end) return "larger than the file";
    if (footer.count > kMaxApeTagItems) return "too many items (" + std::to_string(footer.count) + ")";
    // The subtraction cannot wrap because smaller sizes were refused above. A size of 52 leaves 20
    // bytes for items: a count of 2 passes, a count of 3 needs 30 and is refused before the item
    // loop starts.
    if (uint64_t{footer.count} * kMinItemBytes > footer.size - kRecordBytes) {
        return std::to_string(footer.count) + " items cannot fit in " + std::to_string(footer.size) + " bytes";
    }
    return {};
}

// Always returns at least one part: an empty value gives one empty string. Empty parts at the end
// are dropped, those in the middle stay, so "a", NUL, NUL, "b", NUL becomes "a", "", "b".
std::vector<std::string> split_at_nul(const std::string& value) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t nul = value.find('\0'); nul != std::string::npos; nul = value.find('\0', from)) {
        parts.push_back(value.substr(from, nul - from));
        from = nul + 1;
    }
    parts.push_back(value.substr(from));
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

// Reads the item at *at, which must end by end; the reason it cannot be
// read, or empty (and *at moved behind the item).
std::string read_item(ByteSource* source, uint32_t version, int64_t& at, int64_t end, ApeTagItem& item) {
    uint8_t head[kItemHeaderBytes];
    // At least ten bytes remain after this test, so key_room below is at least 2.
    if (end - at < kMinItemBytes || !read_at(source, at, head, sizeof head)) return "runs past the end of the tag";
    const uint32_t value_bytes = load_u32(head);
    const uint32_t flags = load_u32(head + 4);
    at += kItemHeaderBytes;

    char key[kMaxKeyBytes + 1];
    // The window is cut at the end of the items, so that the search for the NUL cannot run into
    // the footer. The buffer holds the longest key and its terminator; a longer key shows no NUL
    // in it and is refused.
    const auto key_room = static_cast<uint32_t>(std::min<int64_t>(end - at, sizeof key));
    if (!read_at(source, at, key, key_room)) return "cannot be read";
    const auto* nul = static_cast<const char*>(std::memchr(key, 0, key_room));
    if (nul == nullptr) return "has a key without its terminating zero";
    if (nul == key) return "has an empty key";
    item.key.assign(key, static_cast<size_t>(nul - key));
    for (char c : item.key) {
        // Bytes from 0x80 up are refused whether char is signed or not: they are either negative
        // or above 0x7E.
        if (c < 0x20 || c > 0x7E) return "has a key that is not printable ASCII";
    }
    at += static_cast<int64_t>(item.key.size()) + 1;

    // Compared with the room left instead of adding to at first, so value_bytes is known to fit
    // before it is used as a length or a step.
    if (value_bytes > end - at) return "(" + item.key + ") runs past the end of the tag";
    item.value_bytes = value_bytes;
    item.value_offset = at;
    // Version 1 knows only text.
    item.kind = version == 1000 ? ApeItemKind::text : static_cast<ApeItemKind>((flags >> 1) & 3);
    const bool textual = item.kind == ApeItemKind::text || item.kind == ApeItemKind::locator;
    // Binary, reserved and overlong values are never loaded; their size and offset are enough for
    // a caller to fetch them. This caps the allocation for one item.
    if (textual && value_bytes <= kMaxShownValueBytes) {
        std::string value(value_bytes, '\0');
        if (!read_at(source, at, value.data(), value_bytes)) return "cannot be read";
        item.values = split_at_nul(value);
        item.value_shown = true;
    }
    at += value_bytes;
    return {};
}

}  // namespace

ApeTag read_ape_tag(ByteSource* source) {
    ApeTag tag;
    const int64_t size = source->size();
    TagRecord footer;
    const int64_t end = footer_end(source, size, footer);
    if (end < 0) return tag;
    tag.present = true;
    tag.end = end;
    tag.version = footer.version;
    tag.error = check_footer(footer, end);
    if (!tag.error.empty()) return tag;

    // With an end of 872 and a size of 72, the items begin at 800, the footer at 840 and a header
    // at 768.
    const int64_t items_at = end - footer.size;
    tag.has_header = footer.version == 2000 && (footer.flags & kFlagHasHeader);
    if (tag.has_header) {
        TagRecord header;
        if (!read_record(source, items_at - kRecordBytes, header) || !(header.flags & kFlagIsHeader) ||
            header.version != footer.version || header.size != footer.size || header.count != footer.count) {
            tag.error = "its header does not match its footer";
            return tag;
        }
    }
    // Set before the items are read, so it stays valid when one of them is refused;
    // trailing_offset relies on it alone to find where the tag begins.
    tag.offset = tag.has_header ? items_at - kRecordBytes : items_at;
    int64_t at = items_at;
    const int64_t items_end = end - kRecordBytes;
    for (uint32_t i = 0; i < footer.count; ++i) {
        ApeTagItem item;
        const std::string problem = read_item(source, footer.version, at, items_end, item);
        if (!problem.empty()) {
            tag.error = "item " + std::to_string(i + 1) + " " + problem;
            // Items read before the bad one are dropped too, so a tag with an error never carries
            // a partial list.
            tag.items.clear();
            return tag;
        }
        tag.items.push_back(std::move(item));
    }
    return tag;
}

const char* item_kind_name(ApeItemKind kind) {
    switch (kind) {
        case ApeItemKind::text: return "text";
        case ApeItemKind::binary: return "binary";
        case ApeItemKind::locator: return "locator";
        case ApeItemKind::reserved: break;
    }
    return "reserved";
}

}  // namespace noxa_ape
