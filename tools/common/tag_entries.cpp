/*
 * Edits a list of APE tag items in place, with same_tag_key deciding which keys are equal.
 * Replacing and adding both look the key up through find_entry, which returns the first match, so
 * lists built through them hold a key once. Lookup is linear and the order of items is kept.
 */
#include "tag_entries.h"

#include <algorithm>
#include <cctype>

namespace noxa_tool {
bool same_tag_key(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since std::equal reads as many characters of b as a has.
    // The casts matter because std::tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The pointer goes into the vector, so adding or removing items can invalidate it.
noxa_ape::ApeTagEntry* find_entry(std::vector<noxa_ape::ApeTagEntry>& entries, const std::string& key) {
    for (noxa_ape::ApeTagEntry& entry : entries) {
        if (same_tag_key(entry.key, key)) return &entry;
    }
    return nullptr;
}

void replace_entry(std::vector<noxa_ape::ApeTagEntry>& entries, noxa_ape::ApeTagEntry entry) {
    noxa_ape::ApeTagEntry* existing = find_entry(entries, entry.key);
    // The item keeps its position but takes the new entry's spelling of the key.
    if (existing != nullptr) {
        *existing = std::move(entry);
    } else {
        entries.push_back(std::move(entry));
    }
}

void add_text_value(std::vector<noxa_ape::ApeTagEntry>& entries, const std::string& key, const std::string& text) {
    noxa_ape::ApeTagEntry* existing = find_entry(entries, key);
    // An item of another kind cannot take a further text value, so the new text replaces it whole.
    if (existing == nullptr || existing->kind != noxa_ape::ApeItemKind::text) {
        replace_entry(entries, noxa_ape::text_entry(key, text));
        return;
    }
    // Adding "B" to an item holding "A" gives the bytes 'A', 0, 'B'; the key keeps its first
    // spelling.
    existing->value.push_back(0);
    existing->value.insert(existing->value.end(), text.begin(), text.end());
}

void remove_entry(std::vector<noxa_ape::ApeTagEntry>& entries, const std::string& key) {
    // Unlike find_entry, this reaches duplicates too.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const noxa_ape::ApeTagEntry& entry) { return same_tag_key(entry.key, key); }),
                  entries.end());
}

noxa_ape::ApeTagEntry cover_art_entry(const std::string& key, const std::string& file_name,
                                      const std::vector<uint8_t>& picture) {
    noxa_ape::ApeTagEntry entry{key, noxa_ape::ApeItemKind::binary, {}};
    entry.value.reserve(file_name.size() + 1 + picture.size());
    entry.value.assign(file_name.begin(), file_name.end());
    entry.value.push_back(0);
    entry.value.insert(entry.value.end(), picture.begin(), picture.end());
    return entry;
}

bool is_cover_art_key(const std::string& key) {
    static const std::string kPrefix = "cover art";
    return key.size() >= kPrefix.size() && same_tag_key(key.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace noxa_tool
