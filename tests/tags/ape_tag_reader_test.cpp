// The APE and ID3v1 tag readers on tags built here: every layout the files
// use, and damaged or hostile tags, which are reported and skipped whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "tags/ape_tag_builder.h"
#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"

namespace noxa_ape {
namespace {

// Appends the value lowest byte first: 2000 (0x7D0) becomes D0 07 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct RawItem {
    std::string key;
    std::string value;
    uint32_t flags = 0;
};

// Lays out one item as value size, flags, key, a zero byte, then the value. {"Title", "abc"} takes
// 4 + 4 + 5 + 1 + 3 = 17 bytes, a sum the damage cases below rely on to find the second item.
std::vector<uint8_t> item_bytes(const RawItem& item) {
    std::vector<uint8_t> out;
    put_u32(out, static_cast<uint32_t>(item.value.size()));
    put_u32(out, item.flags);
    out.insert(out.end(), item.key.begin(), item.key.end());
    out.push_back(0);
    out.insert(out.end(), item.value.begin(), item.value.end());
    return out;
}

// The fields of a header or footer record, which tests may change.
struct Record {
    uint32_t version = 2000;
    uint32_t size = 0;  // 0: items plus footer
    uint32_t count = 0;
    uint32_t flags = 0;
};

// Gives 32 bytes: 8 of signature, four 4-byte fields and 8 zero bytes. The same form serves as
// header and footer, told apart by the flags.
std::vector<uint8_t> record_bytes(const Record& r) {
    std::vector<uint8_t> out = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    put_u32(out, r.version);
    put_u32(out, r.size);
    put_u32(out, r.count);
    put_u32(out, r.flags);
    out.insert(out.end(), 8, 0);
    return out;
}

struct TagLayout {
    Record footer;
    bool header = false;
    bool id3v1_behind = false;
};

// Some audio-like bytes, then the tag, then (optionally) an ID3v1 tag.
std::vector<uint8_t> file_with_tag(const std::vector<RawItem>& items, TagLayout layout = {}) {
    std::vector<uint8_t> body;
    for (const RawItem& item : items) {
        const std::vector<uint8_t> bytes = item_bytes(item);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    Record& footer = layout.footer;
    // Zero size or count means "work it out here", so a test can plant a wrong value but not a
    // zero one. The size covers the items and the footer, not the header.
    if (footer.size == 0) footer.size = static_cast<uint32_t>(body.size() + 32);
    if (footer.count == 0) footer.count = static_cast<uint32_t>(items.size());
    if (layout.header) footer.flags |= 1u << 31;
    std::vector<uint8_t> file(300, 0x55);
    if (layout.header) {
        // Copied once the footer's size, count and flags are settled, so that the two records
        // agree. Bit 31 is then set in both, and bit 29 in the header alone.
        Record header = footer;
        header.flags |= 1u << 29;
        const std::vector<uint8_t> bytes = record_bytes(header);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    file.insert(file.end(), body.begin(), body.end());
    const std::vector<uint8_t> bytes = record_bytes(footer);
    file.insert(file.end(), bytes.begin(), bytes.end());
    if (layout.id3v1_behind) {
        std::vector<uint8_t> id3(128, 0);
        // 13 bytes are "TAG" plus the ten letters of the title; the terminating zero is not
        // copied, as the buffer is already zeroed.
        std::memcpy(id3.data(), "TAGSome title", 13);
        id3[127] = 0xFF;
        file.insert(file.end(), id3.begin(), id3.end());
    }
    return file;
}

ApeTag read_tag(const std::vector<uint8_t>& bytes) {
    noxa_ape::MemorySource source(bytes);
    return read_ape_tag(&source);
}

// One item of each kind: flags 2 mark binary and 4 a locator. Values with a zero inside pass their
// length, since a plain literal would be cut there: "First", the zero and "Second" make 12.
// expect_items() checks by position, so the order matters.
const std::vector<RawItem> kItems = {
    {"Title", "A title"},
    {"Artist", std::string("First\0Second", 12)},
    {"Cover Art (Front)", std::string("cover.jpg\0\xFF\xD8\xFF", 13), 2},
    {"Related", "http://example.com/", 4},
    {"Empty", ""},
};

void expect_items(const ApeTag& tag) {
    EXPECT_TRUE(tag.present);
    EXPECT_EQ(tag.error, "");
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(tag.items.size(), 5u);
    EXPECT_EQ(tag.items[0].key, "Title");
    EXPECT_EQ(tag.items[0].values, std::vector<std::string>{"A title"});
    // In a text value the zero byte separates entries.
    EXPECT_EQ(tag.items[1].values, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(tag.items[2].kind, ApeItemKind::binary);
    EXPECT_FALSE(tag.items[2].value_shown);
    EXPECT_EQ(tag.items[2].value_bytes, 13u);
    EXPECT_EQ(tag.items[3].kind, ApeItemKind::locator);
    EXPECT_EQ(tag.items[3].values, std::vector<std::string>{"http://example.com/"});
    // An empty value still counts as one empty string, not as no values.
    EXPECT_EQ(tag.items[4].values, std::vector<std::string>{""});
}

TEST(ApeTag, EveryLayout) {
    for (bool header : {false, true}) {
        for (bool id3v1 : {false, true}) {
            SCOPED_TRACE(std::to_string(header) + std::to_string(id3v1));
            TagLayout layout;
            layout.header = header;
            layout.id3v1_behind = id3v1;
            const ApeTag tag = read_tag(file_with_tag(kItems, layout));
            expect_items(tag);
            EXPECT_EQ(tag.version, 2000u);
            EXPECT_EQ(tag.has_header, header);
        }
    }
    // Version 1: no header, every item text, whatever its flags say.
    TagLayout v1;
    v1.footer.version = 1000;
    // Flags 2 would make this item binary in a version 2000 tag. The zero at the end of the value
    // must not produce a second, empty entry.
    const ApeTag tag = read_tag(file_with_tag({{"Year", std::string("2004\0", 5), 2}}, v1));
    EXPECT_EQ(tag.error, "");
    EXPECT_EQ(tag.version, 1000u);
    ASSERT_EQ(tag.items.size(), 1u);
    EXPECT_EQ(tag.items[0].kind, ApeItemKind::text);
    EXPECT_EQ(tag.items[0].values, std::vector<std::string>{"2004"});
}

TEST(ApeTag, NoTag) {
    EXPECT_FALSE(read_tag(std::vector<uint8_t>(1000, 0x41)).present);
    EXPECT_FALSE(read_tag({}).present);
    // 31 bytes are one short of a footer record.
    EXPECT_FALSE(read_tag(std::vector<uint8_t>(31, 0)).present);
}

TEST(ApeTag, DamagedOrHostileTagsAreSkippedWhole) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the error message
    };
    // The change is applied before file_with_tag() fills in the zero fields, so a planted size or
    // count survives and the rest stays consistent.
    auto with_footer = [](auto change) {
        TagLayout layout;
        change(layout);
        return file_with_tag(kItems, layout);
    };
    // Several cases also fix the order of the checks. The file has 468 bytes, so 0x7FFFFFFF is
    // beyond it too, yet "oversized" must be reported. An item needs at least 9 bytes (two words
    // and the key's zero) and the items here fill 136: a count of 40 would need 360 and cannot
    // fit, while 6 needs 54 and fails only when the sixth item is read. 4097 could not fit either,
    // but must be named as too many.
    std::vector<Case> cases = {
        {"unknown version", with_footer([](TagLayout& l) { l.footer.version = 3000; }), "unknown tag version 3000"},
        {"size below the footer", with_footer([](TagLayout& l) { l.footer.size = 31; }), "smaller than its footer"},
        {"size beyond the file", with_footer([](TagLayout& l) { l.footer.size = 100000; }), "larger than the file"},
        {"oversized", with_footer([](TagLayout& l) { l.footer.size = 0x7FFFFFFF; }), "oversized"},
        {"count beyond the bound", with_footer([](TagLayout& l) { l.footer.count = 4097; }), "too many items"},
        {"count that cannot fit", with_footer([](TagLayout& l) { l.footer.count = 40; }), "cannot fit"},
        {"count beyond the items", with_footer([](TagLayout& l) { l.footer.count = 6; }), "item 6 runs past"},
        {"footer marked as header", with_footer([](TagLayout& l) { l.footer.flags = 1u << 29; }), "marked as a header"},
        {"header flag without header", with_footer([](TagLayout& l) { l.footer.flags = 1u << 31; }),
         "header does not match"},
        {"item past the tag", file_with_tag({{"Title", "abc"}, {"Artist", "def"}}), "item 2 (Artist) runs past"},
        {"key without its zero", file_with_tag({{"Title", "abc"}}), "without its terminating zero"},
        {"key not ASCII", file_with_tag({{"T\x01tle", "abc"}}), "not printable ASCII"},
        {"empty key", file_with_tag({{"", "abc"}}), "empty key"},
    };
    // An item whose size runs past the tag: grow the second item's size word.
    std::vector<uint8_t>& past = cases[9].bytes;
    // 300 bytes of filler plus the 17 of the first item put the second item's size word at 317.
    // The two cases patched here are picked by index, so a new case belongs after them.
    const size_t second = 300 + item_bytes({"Title", "abc"}).size();
    past[second] = 0xF0;
    // The size word goes from 3 to 0x7F0000F0: lowest byte F0, highest 7F.
    past[second + 3] = 0x7F;
    // The key runs into the value and the footer without a zero.
    std::vector<uint8_t>& unterminated = cases[10].bytes;
    // Skips the item's size and flags words and spares the 32-byte footer, so just the nine bytes
    // of key, zero and value are overwritten.
    std::fill(unterminated.begin() + 300 + 8, unterminated.end() - 32, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApeTag tag = read_tag(c.bytes);
        // A damaged tag still counts as present, which sets it apart from a file with no tag.
        // Items that were readable before the fault are dropped as well.
        EXPECT_TRUE(tag.present);
        EXPECT_NE(tag.error, "");
        EXPECT_TRUE(tag.items.empty());
        EXPECT_NE(tag.error.find(c.reason), std::string::npos) << tag.error;
    }
}

TEST(ApeTag, LongValuesAreNotRead) {
    // One byte over the limit for values that are shown.
    const std::string big(kMaxShownValueBytes + 1, 'v');
    const std::vector<uint8_t> bytes = file_with_tag({{"Lyrics", big}, {"Title", "t"}});
    noxa_ape::MemorySource source(bytes);
    const ApeTag tag = read_ape_tag(&source);
    ASSERT_EQ(tag.items.size(), 2u);
    EXPECT_FALSE(tag.items[0].value_shown);
    EXPECT_EQ(tag.items[0].value_bytes, big.size());
    // The item behind the long value is still found, so the skipped value's length is accounted
    // for.
    EXPECT_EQ(tag.items[1].values, std::vector<std::string>{"t"});
    EXPECT_LT(source.read_calls(), 20u);
}

// Fields sit at fixed offsets and are zero-filled; longer titles and artists are cut to 30 bytes.
// The album field at offset 63 stays zero, so no album is expected back. Byte 125 stays zero too,
// which in ID3v1.1 says that byte 126 holds a track number.
std::vector<uint8_t> id3v1(const std::string& title, const std::string& artist, uint8_t track, uint8_t genre) {
    // 50 bytes of stand-in audio, then the 128-byte tag, written in place
    // (GCC 12 misreads a vector insert here as an overflow in Release builds).
    std::vector<uint8_t> file(50 + 128, 0);
    std::fill(file.begin(), file.begin() + 50, uint8_t{0x11});
    uint8_t* tag = file.data() + 50;
    std::memcpy(tag, "TAG", 3);
    std::memcpy(tag + 3, title.data(), std::min<size_t>(30, title.size()));
    std::memcpy(tag + 33, artist.data(), std::min<size_t>(30, artist.size()));
    std::memcpy(tag + 93, "1999", 4);
    std::memcpy(tag + 97, "A comment", 9);
    tag[126] = track;
    tag[127] = genre;
    return file;
}

TEST(Id3v1Tag, FieldsTrackGenreAndLatin1) {
    // The title checks that Latin-1 E9 becomes UTF-8 C3 A9 and that trailing spaces go. The artist
    // fills all 30 bytes with no zero behind it, so reading must stop at the field's width.
    noxa_ape::MemorySource source(id3v1("Caf\xE9 title   ", std::string(30, 'a'), 7, 17));
    const Id3v1Tag tag = read_id3v1_tag(&source);
    ASSERT_TRUE(tag.present);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"title", "Caf\xC3\xA9 title"},
        {"artist", std::string(30, 'a')},
        {"year", "1999"},
        {"comment", "A comment"},
        {"track", "7"},
        {"genre", "17"},
    };
    EXPECT_EQ(tag.fields, expected);

    // Version 1.0: no track; genre 255 is none.
    noxa_ape::MemorySource plain(id3v1("T", "", 0, 255));
    const Id3v1Tag v10 = read_id3v1_tag(&plain);
    // The empty artist is left out altogether, not listed with an empty value.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"title", "T"}, {"year", "1999"}, {"comment", "A comment"}};
    EXPECT_EQ(v10.fields, fields);

    noxa_ape::MemorySource none(std::vector<uint8_t>(300, 0));
    EXPECT_FALSE(read_id3v1_tag(&none).present);
}

// The tags we write read back item for item, and what no reader would
// accept is refused before a byte is written.
namespace builder {

using noxa_ape::ApeItemKind;
using noxa_ape::ApeTagEntry;

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(ApeTagBuilder, ItemsOfEveryKindReadBackBehindAudio) {
    // The zero in the middle would shorten the value to two bytes if it were handled as a string;
    // all five must be counted.
    const std::vector<uint8_t> picture = {0xFF, 0xD8, 0x00, 0x10, 0xFF};
    const std::vector<ApeTagEntry> entries = {noxa_ape::text_entry("Title", "Fl\xC3\xBCgel"),
                                              {"Cover Art (Front)", ApeItemKind::binary, picture},
                                              {"Related", ApeItemKind::locator, bytes_of("http://example.org/")},
                                              noxa_ape::text_entry("Artist", std::string("A\0B", 3))};
    std::vector<uint8_t> tag;
    std::string error;
    ASSERT_TRUE(noxa_ape::build_ape_tag(entries, &tag, &error)) << error;
    std::vector<uint8_t> file(100, 0x55);
    file.insert(file.end(), tag.begin(), tag.end());
    noxa_ape::MemorySource source(file.data(), file.size());
    const ApeTag read = read_ape_tag(&source);
    ASSERT_TRUE(read.present);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.version, 2000u);
    EXPECT_TRUE(read.has_header);
    // The tag starts at its header, directly behind the 100 bytes of filler.
    EXPECT_EQ(read.offset, 100);
    ASSERT_EQ(read.items.size(), 4u);
    EXPECT_EQ(read.items[0].values, std::vector<std::string>{"Fl\xC3\xBCgel"});
    EXPECT_EQ(read.items[1].kind, ApeItemKind::binary);
    EXPECT_EQ(read.items[1].value_bytes, picture.size());
    EXPECT_EQ(read.items[2].kind, ApeItemKind::locator);
    EXPECT_EQ(read.items[3].values, (std::vector<std::string>{"A", "B"}));
}

TEST(ApeTagBuilder, RefusesWhatReadersWouldNot) {
    // Each entry breaks one rule. "Title" and "TITLE" count as the same key despite their case. C3
    // alone is a UTF-8 lead byte without its continuation, and C0 AF is an overlong form of "/".
    // The blob's value alone reaches the size limit, so its key and the records push the tag over.
    const struct {
        std::vector<ApeTagEntry> entries;
        const char* reason;
    } cases[] = {
        {{noxa_ape::text_entry("A", "x")}, "2 to 255"},
        {{noxa_ape::text_entry(std::string(256, 'k'), "x")}, "2 to 255"},
        {{noxa_ape::text_entry("Tab\there", "x")}, "printable"},
        {{noxa_ape::text_entry("tag", "x")}, "reserved"},
        {{noxa_ape::text_entry("Title", "a"), noxa_ape::text_entry("TITLE", "b")}, "repeated"},
        {{noxa_ape::text_entry("Title", "\xC3")}, "UTF-8"},
        {{noxa_ape::text_entry("Title", "\xC0\xAF")}, "UTF-8"},
        {{{"Blob", ApeItemKind::binary, std::vector<uint8_t>(noxa_ape::kMaxApeTagBuildBytes, 0)}}, "MiB"},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that a refusal leaves the caller's output as it was.
        std::vector<uint8_t> tag = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(noxa_ape::build_ape_tag(c.entries, &tag, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(tag, (std::vector<uint8_t>{1, 2, 3}));
    }
    // Binary values need not be text.
    std::vector<uint8_t> tag;
    // The same byte C3 was refused above as text. The error pointer may be null here.
    EXPECT_TRUE(noxa_ape::build_ape_tag({{"Blob", ApeItemKind::binary, {0xC3}}}, &tag, nullptr));
}

}  // namespace builder

}  // namespace
}  // namespace noxa_ape
