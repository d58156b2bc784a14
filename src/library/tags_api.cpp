// The tags' half of the C interface: the reader's APE and ID3v1 tags, sets
// of items to change, and writing a set into a file.
#include <cstring>
#include <string>
#include <vector>

#include "library/api_guard.h"
#include "library/file_reader.h"
#include "library/tag_set.h"
#include "noxa_ape/noxa_ape_file.h"
#include "tags/ape_tag_replacement.h"

using noxa_ape::guarded;

namespace {

// Fills the C view with pointers into the set's own strings, so it holds only until that set is
// changed or destroyed. A value may contain NUL bytes itself; value_bytes gives its true length.
void describe(const noxa_ape::TagSetItem& from, noxa_ape_tag_item* item) {
    item->key = from.key.c_str();
    item->kind = static_cast<int32_t>(from.kind);
    item->value_bytes = static_cast<uint32_t>(from.value.size());
    item->value = reinterpret_cast<const uint8_t*>(from.value.c_str());
}

int result_code(noxa_ape::ReplacementStatus status) {
    switch (status) {
        case noxa_ape::ReplacementStatus::ok: return NOXA_APE_OK;
        case noxa_ape::ReplacementStatus::open_failed: return NOXA_APE_ERROR_OPEN;
        case noxa_ape::ReplacementStatus::not_ape: return NOXA_APE_ERROR_NOT_APE;
        case noxa_ape::ReplacementStatus::damaged_tag: return NOXA_APE_ERROR_DAMAGED_TAG;
        // Shares the return below with any value that has no case, so an unexpected status is
        // never reported as success.
        case noxa_ape::ReplacementStatus::write_failed: break;
    }
    return NOXA_APE_ERROR_WRITE;
}

}  // namespace

extern "C" {

NOXA_APE_FILE_API int noxa_ape_reader_tag_state(const noxa_ape_reader* reader) {
    return reader != nullptr ? reader->tag_state() : NOXA_APE_TAG_NONE;
}

// The set belongs to the reader and must not be passed to noxa_ape_tags_destroy. To edit it, take
// a copy with noxa_ape_tags_copy.
NOXA_APE_FILE_API const noxa_ape_tags* noxa_ape_reader_tags(const noxa_ape_reader* reader) {
    return reader != nullptr ? &reader->tags() : nullptr;
}

// Null means out of memory; the nothrow form keeps the exception from crossing into C.
NOXA_APE_FILE_API noxa_ape_tags* noxa_ape_tags_create(void) { return new (std::nothrow) noxa_ape_tags(); }

NOXA_APE_FILE_API noxa_ape_tags* noxa_ape_tags_copy(const noxa_ape_tags* tags) {
    if (tags == nullptr) return nullptr;
    // Copying allocates the item list and its strings as well as the handle, so nothrow new alone
    // would not be enough here. The copy shares nothing with the original and needs its own
    // destroy.
    try {
        return new noxa_ape_tags(*tags);
    } catch (...) {
        return nullptr;
    }
}

NOXA_APE_FILE_API void noxa_ape_tags_destroy(noxa_ape_tags* tags) { delete tags; }

NOXA_APE_FILE_API uint32_t noxa_ape_tags_count(const noxa_ape_tags* tags) {
    return tags != nullptr ? static_cast<uint32_t>(tags->set.items().size()) : 0;
}

NOXA_APE_FILE_API int noxa_ape_tags_item(const noxa_ape_tags* tags, uint32_t index, noxa_ape_tag_item* item) {
    if (tags == nullptr || item == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    // Indexes run from 0 to count - 1, in the set's order; removing an item moves the later ones
    // down.
    if (index >= tags->set.items().size()) return NOXA_APE_ERROR_RANGE;
    describe(tags->set.items()[index], item);
    return NOXA_APE_OK;
}

NOXA_APE_FILE_API int noxa_ape_tags_find(const noxa_ape_tags* tags, const char* key, noxa_ape_tag_item* item) {
    if (tags == nullptr || key == nullptr || item == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    // Guarded although it only searches: turning the C key into a std::string can allocate and
    // throw.
    return guarded([&] {
        const noxa_ape::TagSetItem* found = tags->set.find(key);
        if (found == nullptr) return NOXA_APE_ERROR_NOT_FOUND;
        describe(*found, item);
        return NOXA_APE_OK;
    });
}

NOXA_APE_FILE_API int noxa_ape_tags_set(noxa_ape_tags* tags, const char* key, int kind, const void* value,
                                        uint32_t value_bytes) {
    if (tags == nullptr || key == nullptr || (value == nullptr && value_bytes > 0)) return NOXA_APE_ERROR_ARGUMENT;
    // The range is checked before the number is cast to ApeItemKind, so no unknown kind enters the
    // set.
    if (kind < NOXA_APE_ITEM_TEXT || kind > NOXA_APE_ITEM_RESERVED) return NOXA_APE_ERROR_TAG_VALUE;
    return guarded([&] {
        static const uint8_t kNothing = 0;
        // Gives the set a real address even when the caller passed null for an empty value; no
        // byte is read from it, because value_bytes is 0.
        const auto* bytes = value_bytes > 0 ? static_cast<const uint8_t*>(value) : &kNothing;
        return tags->set.set(key, static_cast<noxa_ape::ApeItemKind>(kind), bytes, value_bytes);
    });
}

NOXA_APE_FILE_API int noxa_ape_tags_remove(noxa_ape_tags* tags, const char* key) {
    if (tags == nullptr || key == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] { return tags->set.remove(key); });
}

NOXA_APE_FILE_API int noxa_ape_tags_write_to_file(const noxa_ape_tags* tags, const char* path) {
    if (tags == nullptr || path == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] {
        std::vector<uint8_t> tag;
        const int laid_out = tags->set.lay_out(&tag);
        // A set beyond the limits is refused here, before the file at path is touched.
        if (laid_out != NOXA_APE_OK) return laid_out;
        return result_code(noxa_ape::replace_ape_tag(path, tag).status);
    });
}

NOXA_APE_FILE_API int noxa_ape_reader_id3v1(const noxa_ape_reader* reader, noxa_ape_id3v1* tag) {
    if (reader == nullptr || tag == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    // On NOT_FOUND the caller's struct is left as it was, so the code must be checked before the
    // fields are read.
    if (!reader->has_id3v1()) return NOXA_APE_ERROR_NOT_FOUND;
    *tag = reader->id3v1();
    return NOXA_APE_OK;
}

}  // extern "C"
