#pragma once
// The APE tag at the end of a file (version 1 or 2, with or without a
// header, before an ID3v1 tag when there is one). Nothing in it is trusted:
// every size is checked against the tag and the file, the tag as a whole is
// bounded, and a tag that fails a check is reported and skipped whole.
#include <cstdint>
#include <string>
#include <vector>

#include "container/byte_source.h"
#include "tags/ape_tag_builder.h"

namespace noxa_ape {

struct ApeTagItem {
    std::string key;
    ApeItemKind kind = ApeItemKind::text;
    // Text and locator items: the value's parts (a list is stored with NUL
    // between its parts). Empty when the value is too long to show.
    std::vector<std::string> values;
    uint32_t value_bytes = 0;
    // Where the value lies in the file, for values too long to be shown.
    int64_t value_offset = 0;
    bool value_shown = false;
};

struct ApeTag {
    bool present = false;
    // Why the tag was skipped; empty for a sound tag.
    std::string error;
    uint32_t version = 0;  // 1000 or 2000
    bool has_header = false;
    // Where the tag begins in the file (its header, or its first item); -1
    // unless its footer and header checked out.
    int64_t offset = -1;
    // Where it ends: the end of the file, or where an ID3v1 tag behind it
    // begins; -1 when there is no tag.
    int64_t end = -1;
    std::vector<ApeTagItem> items;
};

// Limits that keep a hostile tag from costing memory or output; the
// builder keeps to the same ones.
constexpr uint32_t kMaxApeTagBytes = kMaxApeTagBuildBytes;
constexpr uint32_t kMaxApeTagItems = kMaxApeTagBuildItems;
constexpr uint32_t kMaxShownValueBytes = 64u << 10;

// Reads the tag of the file behind source (its size must be known).
ApeTag read_ape_tag(ByteSource* source);

const char* item_kind_name(ApeItemKind kind);

}  // namespace noxa_ape
