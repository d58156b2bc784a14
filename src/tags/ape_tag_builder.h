#pragma once
// The bytes of an APE tag (version 2, with header and footer) for items
// given in order, as a file of this format carries it behind the audio.
#include <cstdint>
#include <string>
#include <vector>

namespace noxa_ape {

// The kinds of item value: UTF-8 text (a list joins its parts with NUL),
// binary data (a cover picture, say), or a locator (a link, UTF-8). The
// fourth value of the two flag bits is reserved: readers meet it in files,
// and it is kept as binary data when a tag is rewritten.
enum class ApeItemKind : uint32_t { text = 0, binary = 1, locator = 2, reserved = 3 };

struct ApeTagEntry {
    std::string key;
    ApeItemKind kind = ApeItemKind::text;
    std::vector<uint8_t> value;
};

// Readers refuse tags above this size, and so do we.
constexpr uint32_t kMaxApeTagBuildBytes = 16u << 20;
constexpr uint32_t kMaxApeTagBuildItems = 4096;

// A key is 2 to 255 printable ASCII characters (0x20 … 0x7E), none of the
// four that other tag formats begin with ("ID3", "TAG", "OggS", "MP+"), and
// unique in a tag regardless of case. Empty when the key is sound, else why.
std::string ape_tag_key_error(const std::string& key);

// Whether two keys name the same item: equal in any ASCII case.
bool same_ape_tag_key(const std::string& a, const std::string& b);

// The whole tag: header, the items in order, footer. False with *error set
// for a bad or repeated key, text that is not UTF-8, or a tag above the
// limits; *tag is then unchanged.
bool build_ape_tag(const std::vector<ApeTagEntry>& entries, std::vector<uint8_t>* tag, std::string* error);

// The bytes of the tag as given, without any of build_ape_tag's checks:
// for writing tags that readers must cope with (tests of damaged tags).
std::vector<uint8_t> lay_out_ape_tag(const std::vector<ApeTagEntry>& entries);

// A text entry, for the common case.
ApeTagEntry text_entry(const std::string& key, const std::string& value);

}  // namespace noxa_ape
