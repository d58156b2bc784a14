// Names made from hostile titles stay one harmless component of their folder.
#include <gtest/gtest.h>

#include <string>

#include "safe_file_name.h"
#include "utf8_text.h"

namespace noxa_tool {
namespace {

TEST(SafeFileName, HostileTitles) {
    struct Case {
        std::string title;
        size_t max_bytes;
        std::string name;
    };
    const std::string e_acute = "\xC3\xA9";
    // 150 characters of two bytes make 300 bytes, well over the limit of 200.
    std::string many_e;
    for (int i = 0; i < 150; ++i) many_e += e_acute;
    // Forbidden characters turn into one underscore each before dots and spaces are trimmed from
    // the ends: "../../etc/passwd" becomes ".._.._etc_passwd" and then "_.._etc_passwd". Device
    // names get an underscore in front, with or without an extension. The limit holds after that
    // too: "CONx" cut to 3 bytes is "CON", which becomes "_CO". With "a" in front, 200 bytes would
    // split a character, so the name stops at 199.
    const Case cases[] = {
        {"Plain Title", 200, "Plain Title"},
        {"\xC3\x86r\xC3\xB8 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC", 200,
         "\xC3\x86r\xC3\xB8 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC"},
        {"../../etc/passwd", 200, "_.._etc_passwd"},
        {"..", 200, ""},
        {"/", 200, "_"},
        {"a/b\\c", 200, "a_b_c"},
        {"Live: Part 1", 200, "Live_ Part 1"},
        {"<>:\"/\\|?*", 200, "_________"},
        {"tab\there\nnew\x01\x1F\x7F", 200, "tab_here_new___"},
        {"C1 \xC2\x85 control, NBSP \xC2\xA0 kept", 200, "C1 _ control, NBSP \xC2\xA0 kept"},
        {".hidden", 200, "hidden"},
        {" . .leading", 200, "leading"},
        {"trailing. . ", 200, "trailing"},
        {"...", 200, ""},
        {"", 200, ""},
        {"not UTF-8 \xFF\xC3", 200, "not UTF-8 __"},
        {"CON", 200, "_CON"},
        {"nul.txt", 200, "_nul.txt"},
        {"Com1 ", 200, "_Com1"},
        {"LPT9.wav", 200, "_LPT9.wav"},
        {"COM0", 200, "COM0"},
        {"CONSOLE", 200, "CONSOLE"},
        {"aux .x", 200, "_aux .x"},
        // Bounded in bytes, never inside a sequence, trimmed after the cut.
        {many_e, 200, many_e.substr(0, 200)},
        {"a" + many_e, 200, "a" + many_e.substr(0, 198)},
        {"word word", 5, "word"},
        {"CONx", 3, "_CO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string name = safe_file_name(c.title, c.max_bytes);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), c.max_bytes);
        // utf8_sequence gives the length of the sequence at a position and 0 for an invalid one.
        // The assertion has to end the test there, as a step of 0 would loop forever.
        for (size_t at = 0; at < name.size(); at += utf8_sequence(name, at)) ASSERT_NE(utf8_sequence(name, at), 0u);
    }
}

TEST(Utf8Text, Windows1252ForBytesThatAreNotUtf8) {
    // Valid UTF-8 passes unchanged, and otherwise each byte is converted on its own, so ED A0 80
    // becomes three characters. The five bytes that Windows-1252 leaves unassigned map to the
    // control characters of the same number. The literal with "a" is split because the hex escape
    // would take the letter as another digit.
    struct Case {
        std::string text;
        std::string utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {"\xE9", "\xC3\xA9"},
        {"\x80\x85\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xC5\xB8"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // A lead byte without its continuation, an overlong form, a surrogate.
        {"\xC3"
         "a",
         "\xC3\x83"
         "a"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"\xFF", "\xC3\xBF"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_or_windows1252(c.text), c.utf8) << c.text;
}

}  // namespace
}  // namespace noxa_tool
