// The tags an encoded file carries: the command line's options read into
// edits, and the edits made to the input's own items (or its tags carried
// as they are when nothing changes).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "encode/tag_trailer.h"
#include "support/tool_command.h"
#include "tags/ape_tag_reader.h"

namespace {

using noxa_tool::TagEdit;
using noxa_tool::TagOptions;

// Checks the two steps that give an encoded file its tags. read_tag_edits turns command line
// options into a list of edits, each with a key and either an entry to store or no value, which
// means removal. build_trailer then applies such edits to the tags of an input and returns the
// bytes to put behind the audio. The trailers written anew are parsed again with the APE tag
// reader, so the tests compare items and not raw tag bytes.
std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string write_temp(const std::string& name, const std::string& bytes) {
    const std::string path = noxa_test::temp_path(name);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
}

// The items of the APE tag at the end of bytes, as key=value lines.
std::string items_of(const std::vector<uint8_t>& bytes) {
    noxa_ape::MemorySource source(bytes);
    const noxa_ape::ApeTag tag = noxa_ape::read_ape_tag(&source);
    // Starting with the reader's error makes a tag that cannot be read show up as a difference in
    // the comparison.
    std::string lines = tag.error;
    for (const noxa_ape::ApeTagItem& item : tag.items) {
        lines += item.key + "=";
        // An item with several values prints them with a bar between, and a binary item adds its
        // size.
        for (size_t i = 0; i < item.values.size(); ++i) lines += (i > 0 ? "|" : "") + item.values[i];
        if (item.kind == noxa_ape::ApeItemKind::binary) lines += std::to_string(item.value_bytes) + " bytes";
        lines += "\n";
    }
    return lines;
}

TEST(TagEdits, OptionsBecomeItemsListsAndRemovals) {
    const std::string cover = write_temp("cover.jpg", std::string("\xFF\xD8\xFF", 3));
    const std::string blob = write_temp("blob.bin", "12345");
    // An old cue sheet in the Windows code page.
    const std::string sheet = write_temp("sheet.cue", "TITLE \"Caf\xE9\"\n");
    TagOptions options;
    // The two artists merge into one edit whatever the case of the key, an empty value asks for
    // removal, and only the first '=' divides key from value, so the title is "x=y".
    options.texts = {"Artist=One", "artist=Two", "Comment=", "Title=x=y"};
    options.files = {"Cover Art (Front)=" + cover, "Data=" + blob};
    options.cue_sheet = sheet;
    std::vector<TagEdit> edits;
    std::string error;
    ASSERT_TRUE(noxa_tool::read_tag_edits(options, &edits, &error)) << error;
    // Four texts give three edits, then come two files and the cue sheet, in that order. The
    // indexes below depend on it.
    ASSERT_EQ(edits.size(), 6u);
    // Both values in one entry, split by a NUL: 3 + 1 + 3 = 7 bytes.
    EXPECT_EQ(text_of(edits[0].value->value), std::string("One\0Two", 7));
    EXPECT_FALSE(edits[1].value.has_value());
    EXPECT_EQ(text_of(edits[2].value->value), "x=y");
    // A cover keeps the picture's file name in front of its bytes.
    const std::string cover_name = cover.substr(cover.find_last_of('/') + 1);
    EXPECT_EQ(text_of(edits[3].value->value), cover_name + std::string("\0\xFF\xD8\xFF", 4));
    // A file under a key that is not a cover is stored as its bare bytes, with no name in front.
    EXPECT_EQ(edits[4].value->kind, noxa_ape::ApeItemKind::binary);
    EXPECT_EQ(text_of(edits[4].value->value), "12345");
    EXPECT_EQ(edits[5].key, "Cuesheet");
    // The Windows code page byte E9 arrives as the UTF-8 pair C3 A9.
    EXPECT_EQ(text_of(edits[5].value->value), "TITLE \"Caf\xC3\xA9\"\n");

    struct Refusal {
        TagOptions options;
        const char* message;
    };
    TagOptions no_equals;
    no_equals.texts = {"Artist"};
    TagOptions bad_key;
    // A key of one character, just under the shortest length allowed.
    bad_key.texts = {"A=x"};
    TagOptions missing;
    missing.files = {"Cover Art (Front)=" + noxa_test::temp_path("no-such.jpg")};
    TagOptions missing_sheet;
    missing_sheet.cue_sheet = noxa_test::temp_path("no-such.cue");
    const Refusal refusals[] = {
        {no_equals, "has no '='"},
        {bad_key, "a key has 2 to 255 characters"},
        {missing, "no-such.jpg: No such file or directory"},
        {missing_sheet, "no-such.cue: No such file or directory"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        EXPECT_FALSE(noxa_tool::read_tag_edits(r.options, &edits, &error));
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
    }
    for (const std::string& path : {cover, blob, sheet}) std::remove(path.c_str());
}

TEST(TagTrailer, CarriedAsTheyAreOrWrittenAnewWithTheEdits) {
    const std::vector<uint8_t> id3v1 = [] {
        std::vector<uint8_t> tag(128, 0);
        tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
        return tag;
    }();
    noxa_tool::InputLayout ape_input;
    ape_input.tags = {noxa_ape::text_entry("Title", "Old"), noxa_ape::text_entry("Artist", "Someone")};
    // Deliberately not a real APE tag: a trailer equal to these bytes can only have been copied,
    // not built from the items above.
    ape_input.tag_bytes = {'a', 'n', 'y', ' ', 'b', 'y', 't', 'e', 's'};
    ape_input.id3v1_tag = id3v1;
    noxa_tool::InputLayout damaged = ape_input;
    // Everything else stays as in ape_input, so the notice comes from this field.
    damaged.tag_problem = "its APE tag cannot be read (oversized)";
    // No tag bytes and no ID3v1 tag, only items, so a trailer has to be written even without
    // edits.
    noxa_tool::InputLayout flac_input;
    flac_input.tags = {noxa_ape::text_entry("Title", "From FLAC")};
    // The first edit replaces Title in its place and with the new spelling, the second removes
    // Artist, and the third finds no Year and adds it at the end.
    const std::vector<TagEdit> edits = {{"TITLE", noxa_ape::text_entry("TITLE", "New")},
                                        {"artist", std::nullopt},
                                        {"Year", noxa_ape::text_entry("Year", "2001")}};
    struct Case {
        const char* name;
        const noxa_tool::InputLayout* input;
        std::vector<TagEdit> edits;
        std::string items;  // of the APE tag
        bool id3v1_behind;
        const char* notice;
    } cases[] = {
        {"nothing to change", &ape_input, {}, "", false, ""},
        {"edited", &ape_input, edits, "TITLE=New\nYear=2001\n", true, ""},
        {"a damaged tag replaced", &damaged, edits, "TITLE=New\nYear=2001\n", true, "the tags given replace it"},
        {"FLAC items", &flac_input, {}, "Title=From FLAC\n", false, ""},
        {"nothing at all", &flac_input, {{"title", std::nullopt}}, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> trailer;
        std::string error;
        std::string notice;
        ASSERT_TRUE(noxa_tool::build_trailer(*c.input, c.edits, &trailer, &error, &notice)) << error;
        EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
        // Without edits the input's tag bytes go through unchanged; they are not a readable tag,
        // so the item check is skipped.
        if (c.edits.empty() && !c.input->tag_bytes.empty()) {
            EXPECT_TRUE(trailer == c.input->tag_bytes);
            continue;
        }
        std::vector<uint8_t> tag = trailer;
        // The ID3v1 tag has to come last. It is checked and cut off so that the APE tag ends the
        // buffer, where items_of looks for it. The size check comes first because end() - 128
        // needs that many bytes.
        if (c.id3v1_behind) {
            ASSERT_GE(tag.size(), 128u);
            EXPECT_TRUE(std::vector<uint8_t>(tag.end() - 128, tag.end()) == id3v1);
            tag.resize(tag.size() - 128);
        }
        EXPECT_EQ(items_of(tag), c.items);
    }
    // There are no tag bytes to carry here, so the item must be written anew, and a lone E9 byte
    // makes that fail.
    noxa_tool::InputLayout latin1;
    latin1.tags = {noxa_ape::text_entry("Title", "Caf\xE9")};
    std::vector<uint8_t> trailer;
    std::string error;
    std::string notice;
    EXPECT_FALSE(noxa_tool::build_trailer(latin1, {}, &trailer, &error, &notice));
    EXPECT_NE(error.find("is not UTF-8"), std::string::npos) << error;
}

}  // namespace
