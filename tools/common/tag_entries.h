#pragma once
// Lists of APE tag items as the encoder gathers them: from an input's own
// tags, then from the command line, where a key is one item whatever its
// case (as readers treat it) and a key given again adds to a list.
#include <cstdint>
#include <string>
#include <vector>

#include "tags/ape_tag_builder.h"

namespace noxa_tool {

// Whether two keys name the same item: readers compare keys without case.
bool same_tag_key(const std::string& a, const std::string& b);

// The item of key (compared without case); null when there is none.
noxa_ape::ApeTagEntry* find_entry(std::vector<noxa_ape::ApeTagEntry>& entries, const std::string& key);

// Puts entry in the place of the item of the same key, or adds it at the end.
void replace_entry(std::vector<noxa_ape::ApeTagEntry>& entries, noxa_ape::ApeTagEntry entry);

// Adds text as one more value of the text item of key (a list joins its
// values with NUL), or as a new item.
void add_text_value(std::vector<noxa_ape::ApeTagEntry>& entries, const std::string& key, const std::string& text);

// Removes the item of key, if there is one.
void remove_entry(std::vector<noxa_ape::ApeTagEntry>& entries, const std::string& key);

// A cover picture as APE tags keep one: a binary item whose value is a file
// name, a NUL, then the picture's bytes.
noxa_ape::ApeTagEntry cover_art_entry(const std::string& key, const std::string& file_name,
                                      const std::vector<uint8_t>& picture);

// Whether key names a cover picture ("Cover Art (Front)" and the like).
bool is_cover_art_key(const std::string& key);

}  // namespace noxa_tool
