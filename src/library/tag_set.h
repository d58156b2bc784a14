#pragma once
// The items of an APE tag as the library hands them out and takes them in
// (the opaque noxa_ape_tags): read from a file as they are, changed one
// item at a time with every new item checked, and laid out as a whole tag.
#include <cstdint>
#include <string>
#include <vector>

#include "tags/ape_tag_builder.h"

namespace noxa_ape {

struct TagSetItem {
    std::string key;
    ApeItemKind kind = ApeItemKind::text;
    // The value's bytes; std::string keeps a NUL behind them, which lets a
    // C caller read a text value as a string.
    std::string value;
};

class TagSet {
public:
    const std::vector<TagSetItem>& items() const { return items_; }

    // An item read from a file, kept as it is even where a new item would
    // be refused (a key of one character, text in another encoding): a
    // rewritten tag keeps what other software wrote.
    void add_read(TagSetItem item);

    // A public result code: OK, or TAG_KEY, TAG_VALUE, TAG_SIZE with the
    // set unchanged. Replaces the first item of the same key in any case,
    // in its place, and drops the others of that key.
    int set(const std::string& key, ApeItemKind kind, const uint8_t* value, uint32_t bytes);
    // OK, or NOT_FOUND. Every item of the key goes.
    int remove(const std::string& key);
    // The first item of key in any case; null when there is none.
    const TagSetItem* find(const std::string& key) const;

    // The whole tag (empty for no items), or TAG_SIZE when the items read
    // from a file already passed the limits.
    int lay_out(std::vector<uint8_t>* tag) const;

private:
    std::vector<TagSetItem> items_;
};

}  // namespace noxa_ape

// The opaque handle of the C interface.
struct noxa_ape_tags {
    noxa_ape::TagSet set;
};
