// noxa-ape info lists the tags of real files, plain and in JSON, and reports a
// damaged tag without trusting it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "tool_run.h"

namespace noxa_tool_test {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(InfoTags, TaggedCorpusFiles) {
    NOXA_REQUIRE_CORPUS();
    // The strings are fragments that must appear in the output, not the whole of it. They pin how
    // the two forms differ: an item with several values is joined with " / " in plain text but is
    // an array in JSON, and binary items show their size instead of their content. The bytes EF BF
    // BD are U+FFFD, the Unicode replacement character.
    struct Case {
        const char* file;
        std::vector<const char*> plain;
        std::vector<const char*> json;
    } cases[] = {
        {"large-apev2-tag.ape",
         {"APE tag: APEv2, 11 items\n", "  Artist = Audioslave / Chris Cornell\n", "  TRACK = 7\n",
          "  Cover Art (Front) = [binary, 48680 bytes]\n", "  Cover Art (Back) = [binary, 48679 bytes]\n"},
         {"\"ape_tag\": {\"format\": \"APEv2\", \"items\": [{\"key\": \"Album\", \"type\": \"text\", \"values\": "
          "[\"Audioslave\"]}, {\"key\": \"Artist\", \"type\": \"text\", \"values\": [\"Audioslave\", \"Chris "
          "Cornell\"]}",
          "{\"key\": \"Cover Art (Back)\", \"type\": \"binary\", \"bytes\": 48679}]}, \"id3v1_tag\": null}\n"}},
        {"mac-399-tagged.ape",
         {"APE tag: APEv2, 3 items\n", "  Title = xxxxxxxx", "ID3v1 tag: 3 fields\n",
          "  title = xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n  artist = xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
         {"\"id3v1_tag\": {\"title\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\", \"artist\": "}},
        {"level1000-prefix.ape",
         {"APE tag: APEv1, 6 items\n", "  Year = 2004\n", "  Genre = \xEF\xBF\xBD\n"},
         {"{\"key\": \"Year\", \"type\": \"text\", \"values\": [\"2004\"]}"}},
        {"terminating-290.ape", {"  ALBUM = \xE7\x88\xB6\n", "  TRACK = 22\n"}, {"\"values\": [\"\xE7\x88\xB6\"]"}},
        {"mac-399.ape", {}, {"\"ape_tag\": null, \"id3v1_tag\": null}\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = quoted(noxa_test::corpus_path(c.file));
        const ToolOutput plain = run_noxa_ape("info " + path);
        EXPECT_EQ(plain.status, 0);
        for (const char* line : c.plain) EXPECT_TRUE(contains(plain.out, line)) << line << "\n" << plain.out;
        // An empty list stands for a file without tags, where the loop above checks nothing. The
        // plain output must then not mention tags at all, while JSON still names both with null.
        if (c.plain.empty()) {
            EXPECT_FALSE(contains(plain.out, "tag")) << plain.out;
        }
        const ToolOutput json = run_noxa_ape("info --json " + path);
        EXPECT_EQ(json.status, 0);
        for (const char* part : c.json) EXPECT_TRUE(contains(json.out, part)) << part << "\n" << json.out;
        // The first newline has to be the last character, so the JSON is one line that a script
        // can read as a single record.
        EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);
    }
}

// The committed sample with a tag appended whose first item claims more
// bytes than the tag holds.
TEST(InfoTags, DamagedTagIsReportedAndSkipped) {
    std::vector<uint8_t> bytes = noxa_test::read_file(std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape");
    // Tag numbers are little-endian, low byte first: 2000 goes out as D0 07 00 00.
    auto put_u32 = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The item has 6 value bytes but claims 2,147,483,632. That is 16 short of 2^31, so a reader
    // adding offsets in signed 32-bit arithmetic could overflow and miss the damage.
    put_u32(0x7FFFFFF0);  // value size
    put_u32(0);
    // The length 12 is needed because the literal contains a NUL between key and value. Without it
    // the string would end after "Title".
    for (char c : std::string("Title\0Secret", 12)) bytes.push_back(static_cast<uint8_t>(c));
    // From here on comes the 32-byte footer: the magic, version, size, item count, flags and 8
    // reserved bytes. It is itself well formed, so the tag is found and the damage lies in the
    // item alone.
    for (char c : std::string("APETAGEX")) bytes.push_back(static_cast<uint8_t>(c));
    put_u32(2000);
    // The size counts the item's two numbers (8), its key and value (12) and the footer (32), 52
    // in all.
    put_u32(8 + 12 + 32);
    put_u32(1);
    put_u32(0);
    bytes.insert(bytes.end(), 8, 0);
    const std::string path = noxa_test::temp_path("info-damaged-tag.ape");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const ToolOutput plain = run_noxa_ape("info " + quoted(path));
    // A damaged tag is reported but does not fail the run, since the audio can still be described.
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(contains(plain.out, "APE tag: damaged, skipped (item 1 (Title) runs past the end of the tag)\n"))
        << plain.out;
    // No part of the value may be printed once its size has proved false.
    EXPECT_FALSE(contains(plain.out, "Secret"));
    const ToolOutput json = run_noxa_ape("info --json " + quoted(path));
    // The error object takes the place of format and items, so a script can tell a damaged tag
    // from an absent one, which is null.
    EXPECT_TRUE(contains(json.out, "\"ape_tag\": {\"error\": \"item 1 (Title) runs past the end of the tag\"}"))
        << json.out;
    // The audio is untouched by the tag.
    const ToolOutput verify = run_noxa_ape("verify " + quoted(path));
    EXPECT_EQ(verify.status, 0) << verify.out;
    std::remove(path.c_str());
}

TEST(ToolConventions, HelpVersionAndUsageErrors) {
    const ToolOutput help = run_noxa_ape("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* command :
         {"noxa-ape info", "noxa-ape verify", "noxa-ape decode", "noxa-ape cue", "noxa-ape split", "--quick", "-o -"}) {
        EXPECT_TRUE(contains(help.out, command)) << command;
    }
    const ToolOutput version = run_noxa_ape("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("noxa-ape ") + NOXA_APE_PROJECT_VERSION + "\n");
    for (const char* command : {"info", "verify", "decode", "cue", "split"}) {
        const ToolOutput run = run_noxa_ape(std::string(command) + " --help");
        EXPECT_EQ(run.status, 0) << command;
        // rfind with position 0 matches only at the start, so the usage line must come first.
        EXPECT_EQ(run.out.rfind(std::string("usage: noxa-ape ") + command, 0), 0u) << run.out;
    }
    // Output that cannot be written is a failure, whatever the checks found.
    if (access("/dev/full", W_OK) == 0) {
        const std::string sample = quoted(std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape");
        // The last element is spelled as std::string because all elements of the braced list must
        // have one type for the loop to deduce it.
        for (const std::string& arguments : {"verify " + sample, "info " + sample, std::string("--help")}) {
            const ToolOutput run = run_noxa_ape(arguments + " >/dev/full");
            EXPECT_EQ(run.status, 1) << arguments;
            EXPECT_TRUE(contains(run.err, "cannot write to standard output")) << run.err;
        }
    }
    // The list covers no command, an unknown command or option, a missing file and one file too
    // many. Requested help goes to standard output with status 0, but usage after a mistake goes
    // to standard error with status 2, so a pipe never receives it as data.
    for (const char* arguments : {"", "bogus", "--bogus", "info", "info a b", "info --bogus x", "info --bogus",
                                  "verify", "verify --bogus x", "decode"}) {
        SCOPED_TRACE(arguments);
        const ToolOutput run = run_noxa_ape(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, "usage")) << run.err;
    }
}

}  // namespace
}  // namespace noxa_tool_test
