/*
 * Keeps an ordered list of tag items and turns it into the bytes of an APE tag. Items read from a
 * file enter unchecked through add_read(), while set() checks each new one, and lay_out() measures
 * the whole list again before building.
 */
#include "library/tag_set.h"

#include <algorithm>

#include "noxa_ape/noxa_ape_file.h"

namespace noxa_ape {
namespace {

constexpr uint64_t kRecordBytes = 32;
constexpr uint64_t kItemHeaderBytes = 8;

uint64_t tag_bytes(const std::vector<TagSetItem>& items) {
    uint64_t bytes = 2 * kRecordBytes;
    // Each item costs its header, the key with a closing NUL, and the value: key "Title" with
    // value "Song" alone makes 64 + 8 + 5 + 1 + 4 = 82 bytes.
    for (const TagSetItem& item : items) bytes += kItemHeaderBytes + item.key.size() + 1 + item.value.size();
    return bytes;
}

bool within_limits(const std::vector<TagSetItem>& items) {
    return items.size() <= kMaxApeTagBuildItems && tag_bytes(items) <= kMaxApeTagBuildBytes;
}

}  // namespace

void TagSet::add_read(TagSetItem item) { items_.push_back(std::move(item)); }

int TagSet::set(const std::string& key, ApeItemKind kind, const uint8_t* value, uint32_t bytes) {
    if (!ape_tag_key_error(key).empty()) return NOXA_APE_ERROR_TAG_KEY;
    // Tested before the value is copied, and in 64 bits so that a huge count cannot wrap.
    if (uint64_t{bytes} + key.size() + kItemHeaderBytes + 1 + 2 * kRecordBytes > kMaxApeTagBuildBytes) {
        return NOXA_APE_ERROR_TAG_SIZE;
    }
    ApeTagEntry entry{key, kind, std::vector<uint8_t>(value, value + bytes)};
    std::vector<uint8_t> checked;
    // The builder's checks of one item: its key, and its text being UTF-8.
    if (!build_ape_tag({entry}, &checked, nullptr)) return NOXA_APE_ERROR_TAG_VALUE;

    // Built aside and swapped in last, so a refusal or an exception leaves items_ untouched.
    std::vector<TagSetItem> changed;
    changed.reserve(items_.size() + 1);
    bool placed = false;
    TagSetItem item{key, kind, std::string(entry.value.begin(), entry.value.end())};
    // Setting "Title" in [Artist, TITLE, Album, title] gives [Artist, Title, Album].
    for (TagSetItem& old : items_) {
        if (!same_ape_tag_key(old.key, key)) {
            changed.push_back(old);
        } else if (!placed) {
            changed.push_back(item);
            placed = true;
        }
    }
    if (!placed) changed.push_back(std::move(item));
    if (!within_limits(changed)) return NOXA_APE_ERROR_TAG_SIZE;
    items_.swap(changed);
    return NOXA_APE_OK;
}

// Checks no limits, so an oversized set read from a file can be shrunk with it.
int TagSet::remove(const std::string& key) {
    const auto end = std::remove_if(items_.begin(), items_.end(),
                                    [&](const TagSetItem& item) { return same_ape_tag_key(item.key, key); });
    if (end == items_.end()) return NOXA_APE_ERROR_NOT_FOUND;
    items_.erase(end, items_.end());
    return NOXA_APE_OK;
}

// The pointer leads into items_ and is good only until the set next changes.
const TagSetItem* TagSet::find(const std::string& key) const {
    for (const TagSetItem& item : items_) {
        if (same_ape_tag_key(item.key, key)) return &item;
    }
    return nullptr;
}

int TagSet::lay_out(std::vector<uint8_t>* tag) const {
    tag->clear();
    if (items_.empty()) return NOXA_APE_OK;
    if (!within_limits(items_)) return NOXA_APE_ERROR_TAG_SIZE;
    std::vector<ApeTagEntry> entries;
    entries.reserve(items_.size());
    for (const TagSetItem& item : items_) {
        entries.push_back(ApeTagEntry{item.key, item.kind, std::vector<uint8_t>(item.value.begin(), item.value.end())});
    }
    *tag = lay_out_ape_tag(entries);
    return NOXA_APE_OK;
}

}  // namespace noxa_ape
