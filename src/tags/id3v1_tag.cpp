#include "tags/id3v1_tag.h"

#include <cstdint>
#include <cstring>

#include "container/positioned_read.h"

namespace noxa_ape {
namespace {

// A fixed-width field up to its first NUL, without trailing spaces, as UTF-8.
std::string latin1_field(const uint8_t* bytes, size_t width) {
    size_t length = 0;
    while (length < width && bytes[length] != 0) ++length;
    while (length > 0 && bytes[length - 1] == ' ') --length;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // Latin-1 is the first 256 code points: one byte below 0x80, two above.
        if (bytes[i] < 0x80) {
            text += static_cast<char>(bytes[i]);
        } else {
            text += static_cast<char>(0xC0 | (bytes[i] >> 6));
            text += static_cast<char>(0x80 | (bytes[i] & 0x3F));
        }
    }
    return text;
}

}  // namespace

Id3v1Tag read_id3v1_tag(ByteSource* source) {
    Id3v1Tag tag;
    const int64_t size = source->size();
    uint8_t bytes[kId3v1Bytes];
    if (size < kId3v1Bytes || !read_at(source, size - kId3v1Bytes, bytes, sizeof bytes)) return tag;
    if (std::memcmp(bytes, "TAG", 3) != 0) return tag;
    tag.present = true;
    auto add = [&](const char* name, std::string value) {
        if (!value.empty()) tag.fields.emplace_back(name, std::move(value));
    };
    add("title", latin1_field(bytes + 3, 30));
    add("artist", latin1_field(bytes + 33, 30));
    add("album", latin1_field(bytes + 63, 30));
    add("year", latin1_field(bytes + 93, 4));
    // Version 1.1 gives the comment's last two bytes to a zero and the track.
    const bool has_track = bytes[125] == 0 && bytes[126] != 0;
    add("comment", latin1_field(bytes + 97, has_track ? 28 : 30));
    if (has_track) add("track", std::to_string(bytes[126]));
    if (bytes[127] != 0xFF) add("genre", std::to_string(bytes[127]));
    return tag;
}

}  // namespace noxa_ape
