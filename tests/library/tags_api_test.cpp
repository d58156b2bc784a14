// Tags through the C interface: the reader's APE and ID3v1 tags, sets of
// items and their checks, writing a set into a file, and the result codes'
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixture/ape_tag_writer.h"
#include "library/library_support.h"
#include "support/corpus.h"
#include "tags/ape_tag_builder.h"

namespace noxa_test {
namespace {

// Builds APE files by appending tag bytes to a small encoded file, opens them from memory or a
// scratch path, and compares what the C interface reports with the bytes put in. Sets that come
// from create or copy belong to the caller and are held in Tags, while the set a reader hands out
// stays a raw pointer, is not destroyed here and is used only while its reader lives. Editing
// therefore goes through a copy: take the reader's set, copy it, change the copy, write it to the
// path, then open the path again to see the result.
struct TagsDeleter {
    void operator()(noxa_ape_tags* tags) const { noxa_ape_tags_destroy(tags); }
};
using Tags = std::unique_ptr<noxa_ape_tags, TagsDeleter>;

std::string value_of(const noxa_ape_tags* tags, const char* key) {
    noxa_ape_tag_item item{};
    if (noxa_ape_tags_find(tags, key, &item) != NOXA_APE_OK) return "<none>";
    return std::string(reinterpret_cast<const char*>(item.value), item.value_bytes);
}

// Lays out an ID3v1.1 tag in its fixed 128 bytes: title at 3, artist at 33, year at 93, comment at
// 97, track at 126, genre at 127. Bytes left at zero end the shorter fields.
std::vector<uint8_t> id3v1_tag() {
    std::vector<uint8_t> tag(128, 0);
    // Ten bytes without the literal's ending zero: the marker "TAG", then the seven of "A Title"
    // from offset 3.
    std::memcpy(tag.data(), "TAGA Title", 10);
    tag[3 + 30] = 'M';
    tag[93] = '1';
    tag[94] = '9';
    tag[95] = '9';
    tag[96] = '9';
    tag[97] = 0xE9;  // Latin-1 e acute in the comment
    // A zero here followed by a nonzero byte is what marks 126 as a track number; otherwise both
    // bytes would belong to the comment.
    tag[125] = 0;
    tag[126] = 5;
    tag[127] = 17;
    return tag;
}

TEST(LibraryTags, ReadsItemsOfEveryKindAndId3v1) {
    const noxa_fixture::WrittenFile file = small_file(3990, 2, 16, 2000);
    std::vector<noxa_ape::ApeTagEntry> entries = {
        noxa_ape::text_entry("Title", "Song"),
        noxa_ape::text_entry("Artist", "One\0Two"),
        {"Cover Art (Front)", noxa_ape::ApeItemKind::binary, {0, 1, 2, 0xFF}}};
    // A literal read as a C string ends at its first zero, so the seven bytes are set one by one
    // to be sure both parts are in the value.
    entries[1].value = {'O', 'n', 'e', 0, 'T', 'w', 'o'};
    const std::vector<uint8_t> tag = noxa_ape::lay_out_ape_tag(entries);
    std::vector<uint8_t> bytes = file.bytes;
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    const std::vector<uint8_t> id3v1 = id3v1_tag();
    // ID3v1 is found as the last 128 bytes of a file, so it has to follow the APE tag.
    bytes.insert(bytes.end(), id3v1.begin(), id3v1.end());

    Reader reader = open_memory(bytes);
    EXPECT_EQ(noxa_ape_reader_tag_state(reader.get()), NOXA_APE_TAG_APEV2);
    const noxa_ape_tags* tags = noxa_ape_reader_tags(reader.get());
    ASSERT_EQ(noxa_ape_tags_count(tags), 3u);
    noxa_ape_tag_item item{};
    ASSERT_EQ(noxa_ape_tags_item(tags, 2, &item), NOXA_APE_OK);
    EXPECT_STREQ(item.key, "Cover Art (Front)");
    EXPECT_EQ(item.kind, NOXA_APE_ITEM_BINARY);
    EXPECT_EQ(std::vector<uint8_t>(item.value, item.value + item.value_bytes), (std::vector<uint8_t>{0, 1, 2, 0xFF}));
    EXPECT_EQ(noxa_ape_tags_item(tags, 3, &item), NOXA_APE_ERROR_RANGE);
    // Keys are found whatever their case: "TITLE" finds the item stored as "Title".
    EXPECT_EQ(value_of(tags, "TITLE"), "Song");
    EXPECT_EQ(value_of(tags, "artist"), std::string("One\0Two", 7));
    EXPECT_EQ(value_of(tags, "Album"), "<none>");

    noxa_ape_id3v1 fields{};
    ASSERT_EQ(noxa_ape_reader_id3v1(reader.get(), &fields), NOXA_APE_OK);
    EXPECT_STREQ(fields.title, "A Title");
    EXPECT_STREQ(fields.artist, "M");
    EXPECT_STREQ(fields.year, "1999");
    // The single Latin-1 byte 0xE9 comes back as two bytes of UTF-8.
    EXPECT_STREQ(fields.comment, "\xC3\xA9");
    EXPECT_EQ(fields.track, 5);
    EXPECT_EQ(fields.genre, 17);
    // The audio is found in front of both tags.
    EXPECT_EQ(read_to_end(reader.get(), NOXA_APE_PCM_PACKED).bytes, file.pcm.bytes);

    Reader untagged = open_memory(file.bytes);
    EXPECT_EQ(noxa_ape_reader_tag_state(untagged.get()), NOXA_APE_TAG_NONE);
    EXPECT_EQ(noxa_ape_tags_count(noxa_ape_reader_tags(untagged.get())), 0u);
    EXPECT_EQ(noxa_ape_reader_id3v1(untagged.get(), &fields), NOXA_APE_ERROR_NOT_FOUND);
}

TEST(LibraryTags, ADamagedTagIsReportedAndLeftOut) {
    const noxa_fixture::WrittenFile file = small_file(3990, 2, 16, 2000);
    std::vector<uint8_t> tag = noxa_fixture::ape_tag_bytes({{"Title", "Song"}});
    // The footer is the last 32 bytes of the tag and its item count is a little-endian number at
    // offset 16, so this changes the count's low byte from 1 to 50.
    tag[tag.size() - 32 + 16] = 50;  // the footer counts more items than there are
    std::vector<uint8_t> bytes = file.bytes;
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    Reader reader = open_memory(bytes);
    EXPECT_EQ(noxa_ape_reader_tag_state(reader.get()), NOXA_APE_TAG_DAMAGED);
    EXPECT_EQ(noxa_ape_tags_count(noxa_ape_reader_tags(reader.get())), 0u);
    ScratchFile scratch(bytes);
    Tags edit(noxa_ape_tags_create());
    // An empty set would normally take the tag off the file. With a tag that cannot be parsed the
    // call is refused instead, and the file keeps every byte.
    EXPECT_EQ(noxa_ape_tags_write_to_file(edit.get(), scratch.path().c_str()), NOXA_APE_ERROR_DAMAGED_TAG);
    EXPECT_EQ(read_file(scratch.path()), bytes);
}

TEST(LibraryTags, SetsCheckEveryNewItem) {
    Tags tags(noxa_ape_tags_create());
    const std::string big(16u << 20, 'x');
    // The rows run in order against one set, so "TITLE" meets the "Title" stored just before it.
    // The refused rows cover a key of one character, a reserved key, a key outside ASCII, text
    // that is not UTF-8, an overlong UTF-8 form of "/", an unknown kind and a 16 MiB value.
    const struct {
        const char* key;
        int kind;
        std::string value;
        int code;
    } cases[] = {
        {"Title", NOXA_APE_ITEM_TEXT, "First", NOXA_APE_OK},
        {"TITLE", NOXA_APE_ITEM_TEXT, "Second", NOXA_APE_OK},  // replaces, in its place
        {"Year", NOXA_APE_ITEM_TEXT, "2001", NOXA_APE_OK},
        {"Picture", NOXA_APE_ITEM_BINARY, std::string("\xFF\xFE", 2), NOXA_APE_OK},
        {"X", NOXA_APE_ITEM_TEXT, "short key", NOXA_APE_ERROR_TAG_KEY},
        {"TAG", NOXA_APE_ITEM_TEXT, "reserved", NOXA_APE_ERROR_TAG_KEY},
        {"Caf\xC3\xA9", NOXA_APE_ITEM_TEXT, "not ASCII", NOXA_APE_ERROR_TAG_KEY},
        {"Comment", NOXA_APE_ITEM_TEXT, "Caf\xE9", NOXA_APE_ERROR_TAG_VALUE},
        {"Link", NOXA_APE_ITEM_LOCATOR, "\xC0\xAF", NOXA_APE_ERROR_TAG_VALUE},
        {"Comment", 4, "kind", NOXA_APE_ERROR_TAG_VALUE},
        {"Huge", NOXA_APE_ITEM_BINARY, big, NOXA_APE_ERROR_TAG_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(noxa_ape_tags_set(tags.get(), c.key, c.kind, c.value.data(), uint32_t(c.value.size())), c.code);
    }
    // Four calls succeeded but one replaced an item, which leaves three; the refused rows added
    // nothing.
    ASSERT_EQ(noxa_ape_tags_count(tags.get()), 3u);
    noxa_ape_tag_item item{};
    ASSERT_EQ(noxa_ape_tags_item(tags.get(), 0, &item), NOXA_APE_OK);
    EXPECT_STREQ(item.key, "TITLE");
    // Comparing as a C string also requires a zero byte after the value, beyond the bytes that
    // value_bytes counts.
    EXPECT_STREQ(reinterpret_cast<const char*>(item.value), "Second");

    Tags copy(noxa_ape_tags_copy(tags.get()));
    EXPECT_EQ(noxa_ape_tags_remove(copy.get(), "year"), NOXA_APE_OK);
    EXPECT_EQ(noxa_ape_tags_remove(copy.get(), "year"), NOXA_APE_ERROR_NOT_FOUND);
    // Removing from the copy must not reach the set it was made from, which still counts three.
    EXPECT_EQ(noxa_ape_tags_count(copy.get()), 2u);
    EXPECT_EQ(noxa_ape_tags_count(tags.get()), 3u);
    // A null pointer is accepted as a value only with length zero; with length 3 it is an argument
    // error.
    EXPECT_EQ(noxa_ape_tags_set(tags.get(), "Empty", NOXA_APE_ITEM_TEXT, nullptr, 0), NOXA_APE_OK);
    EXPECT_EQ(noxa_ape_tags_set(tags.get(), "Null", NOXA_APE_ITEM_TEXT, nullptr, 3), NOXA_APE_ERROR_ARGUMENT);
    EXPECT_EQ(noxa_ape_tags_set(nullptr, "Title", NOXA_APE_ITEM_TEXT, "a", 1), NOXA_APE_ERROR_ARGUMENT);
    EXPECT_EQ(noxa_ape_tags_find(tags.get(), nullptr, &item), NOXA_APE_ERROR_ARGUMENT);
    EXPECT_EQ(noxa_ape_tags_count(nullptr), 0u);
    EXPECT_EQ(noxa_ape_tags_copy(nullptr), nullptr);
    noxa_ape_tags_destroy(nullptr);
}

TEST(LibraryTags, WrittenTagsReadBackAndTheAudioStays) {
    const noxa_fixture::WrittenFile file = small_file(3990, 2, 16, 5000);
    std::vector<uint8_t> bytes = file.bytes;
    // A tag another program wrote, with a value that is not UTF-8: kept.
    const std::vector<uint8_t> old_tag = noxa_fixture::ape_tag_bytes({{"Cuesheet", "TITLE \"Caf\xE9\""}});
    bytes.insert(bytes.end(), old_tag.begin(), old_tag.end());
    ScratchFile scratch(bytes);
    noxa_ape_reader* opened = nullptr;
    ASSERT_EQ(noxa_ape_reader_open_path(scratch.path().c_str(), &opened), NOXA_APE_OK);
    Reader reader(opened);
    // The copy carries over the cue sheet although its 0xE9 is not UTF-8; the same text given to
    // set as a new item would be refused.
    Tags edit(noxa_ape_tags_copy(noxa_ape_reader_tags(reader.get())));
    ASSERT_EQ(noxa_ape_tags_set(edit.get(), "Album", NOXA_APE_ITEM_TEXT, "Disc", 4), NOXA_APE_OK);
    ASSERT_EQ(noxa_ape_tags_write_to_file(edit.get(), scratch.path().c_str()), NOXA_APE_OK);
    // The open reader keeps the file it opened.
    noxa_ape_verify_result result{};
    EXPECT_EQ(noxa_ape_reader_verify(reader.get(), 2, &result), NOXA_APE_OK);

    noxa_ape_reader* reopened = nullptr;
    ASSERT_EQ(noxa_ape_reader_open_path(scratch.path().c_str(), &reopened), NOXA_APE_OK);
    Reader after(reopened);
    const noxa_ape_tags* tags = noxa_ape_reader_tags(after.get());
    EXPECT_EQ(value_of(tags, "Cuesheet"), "TITLE \"Caf\xE9\"");
    EXPECT_EQ(value_of(tags, "Album"), "Disc");
    const std::vector<uint8_t> now = read_file(scratch.path());
    // Stops the test before the comparison below could read past the end of a shorter file.
    ASSERT_GT(now.size(), file.bytes.size());
    EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), now.begin()));

    Tags none(noxa_ape_tags_create());
    // Writing an empty set removes the tag, and the file is again exactly the untagged one.
    ASSERT_EQ(noxa_ape_tags_write_to_file(none.get(), scratch.path().c_str()), NOXA_APE_OK);
    EXPECT_EQ(read_file(scratch.path()), file.bytes);
    EXPECT_EQ(noxa_ape_tags_write_to_file(none.get(), "/nonexistent/x.ape"), NOXA_APE_ERROR_OPEN);
    EXPECT_EQ(noxa_ape_tags_write_to_file(nullptr, scratch.path().c_str()), NOXA_APE_ERROR_ARGUMENT);
}

TEST(LibraryResultCodes, EachHasItsOwnText) {
    std::set<std::string> texts;
    // Walks the codes as consecutive integers, so a code added at either end must move the loop's
    // bound, and the probes 2 and -16 below must stay outside the range.
    for (int code = NOXA_APE_ERROR_INTERNAL; code <= NOXA_APE_DAMAGED; ++code) {
        const std::string text = noxa_ape_error_text(code);
        EXPECT_NE(text, "unknown result code") << code;
        texts.insert(text);
    }
    // Two codes sharing one text would collapse in the set and make it smaller than the range.
    EXPECT_EQ(texts.size(), size_t(NOXA_APE_DAMAGED - NOXA_APE_ERROR_INTERNAL + 1));
    EXPECT_STREQ(noxa_ape_error_text(2), "unknown result code");
    EXPECT_STREQ(noxa_ape_error_text(-16), "unknown result code");
    EXPECT_STREQ(noxa_ape_version(), NOXA_APE_PROJECT_VERSION);
}

}  // namespace
}  // namespace noxa_test
