// The cue sheet reader and the track layout on sheets written here: the
// layouts real sheets use, their encodings, and every sheet that cannot
// describe an album image, refused with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cue_sheet.h"
#include "track_layout.h"

namespace noxa_tool {
namespace {

// A sheet's lines joined with LF.
std::string lines(const std::vector<std::string>& text) {
    std::string out;
    // The last line gets its LF too.
    for (const std::string& line : text) out += line + "\n";
    return out;
}

const std::string kAlbum = lines({
    "REM GENRE Rock",
    "PERFORMER \"Someone\"",
    "TITLE \"The Album\"",
    "FILE \"CDImage.wav\" WAVE",
    "  TRACK 01 AUDIO",
    "    TITLE \"First\"",
    "    FLAGS DCP",
    "    INDEX 01 00:00:00",
    "  TRACK 02 AUDIO",
    "    TITLE \"He said \"hi\"\"",
    "    PREGAP 00:02:00",
    "    INDEX 00 03:10:20",
    "    INDEX 01 03:12:00",
    "    INDEX 02 03:20:00",
    "  TRACK 03 AUDIO",
    "    INDEX 01 120:00:74",
});

// Positions are minutes, seconds and CD frames, with 75 frames to the second. They are stored as
// one frame count from the start of the image.
TEST(CueSheet, ReadsTracksTitlesAndIndexes) {
    const CueSheetParse parse = parse_cue_sheet(kAlbum);
    ASSERT_EQ(parse.error, "");
    const CueSheet& sheet = parse.sheet;
    EXPECT_EQ(sheet.title, "The Album");
    ASSERT_EQ(sheet.tracks.size(), 3u);
    EXPECT_EQ(sheet.tracks[0].title, "First");
    // The inner quotes are kept: the title runs to the last quote on the line, not to the next
    // one.
    EXPECT_EQ(sheet.tracks[1].title, "He said \"hi\"");
    // A track without a TITLE is valid and gets an empty string.
    EXPECT_EQ(sheet.tracks[2].title, "");
    EXPECT_EQ(sheet.tracks[1].number, 2);
    EXPECT_EQ(sheet.tracks[1].line, 9);
    ASSERT_EQ(sheet.tracks[1].indexes.size(), 3u);
    // 03:10:20 is 190 seconds and 20 frames, which makes 14270.
    EXPECT_EQ(sheet.tracks[1].indexes[0].frame, (3 * 60 + 10) * 75 + 20);
    EXPECT_EQ(sheet.tracks[1].indexes[0].line, 12);
    // A track starts at its INDEX 01, even though INDEX 00 comes first in the list.
    EXPECT_EQ(sheet.tracks[1].start().frame, (3 * 60 + 12) * 75);
    // Minutes may have more than two digits: 120:00:74 is frame 540074.
    EXPECT_EQ(sheet.tracks[2].start().frame, 120 * 60 * 75 + 74);
}

TEST(CueSheet, LineEndsMarksAndEncodings) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* title;  // of track 1, as UTF-8
    };
    // A complete sheet with CR LF line ends. Cases that append a line ending in LF alone therefore
    // also test mixed line ends in one sheet.
    const std::string body = "FILE \"a.wav\" WAVE\r\nTRACK 1 AUDIO\r\nINDEX 01 00:00:00\r\n";
    // Valid UTF-8 is kept even when a stray byte sits beside it: E6 9D B1 stays one character, and
    // only the FF is converted by itself, to C3 BF. The other cases also show that a TITLE may
    // follow the INDEX, that numbers need no leading zero, and that a missing FILE or an unknown
    // command word is accepted.
    const Case cases[] = {
        {"CR LF, byte-order mark", "\xEF\xBB\xBF" + body + "TITLE \"Caf\xC3\xA9\"\r\n", "Caf\xC3\xA9"},
        {"lone CR", "FILE a.wav WAVE\rTRACK 01 AUDIO\rTITLE Plain\rINDEX 01 00:00:00", "Plain"},
        // An old sheet in the Windows code page: e-acute, en dash, euro sign,
        // and 0x81, which the code page leaves unassigned.
        {"Windows-1252", body + "TITLE \"Caf\xE9 \x96 \x80\x81\"\n", "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC\xC2\x81"},
        {"UTF-8 with a stray byte", body + "TITLE \"\xE6\x9D\xB1\xFF\"\n", "\xE6\x9D\xB1\xC3\xBF"},
        {"no FILE, unknown commands", "ARRANGER \"x\"\nTRACK 01 AUDIO\nSONGWRITER y\nINDEX 01 0:0:0\nTITLE t", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CueSheetParse parse = parse_cue_sheet(c.bytes);
        ASSERT_EQ(parse.error, "");
        ASSERT_EQ(parse.sheet.tracks.size(), 1u);
        EXPECT_EQ(parse.sheet.tracks[0].title, c.title);
    }
}

TEST(CueSheet, RefusesWhatCannotDescribeAnImage) {
    // The text in error is the beginning of the expected message, not the whole of it.
    struct Case {
        std::string bytes;
        const char* error;
    };
    const std::string head = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";  // lines 1 to 3
    // A missing INDEX 01 shows only at the next TRACK or at the end of the sheet, but is reported
    // at the line of the track that lacks it. An INDEX 00 may share its position with the start of
    // the previous track, while an INDEX 01 may not, as that track would have no length. Sheets
    // with zero bytes need an explicit length. The UTF-16 literal is split after FE because the F
    // that follows would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {head + "FILE \"b.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", "line 4: a second FILE"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE a.wav WAVE\nFILE b.wav WAVE\n", "line 4: a second FILE"},
        {"FILE a.wav WAVE\nINDEX 01 00:00:00\n", "line 2: INDEX before the first TRACK"},
        {"TRACK 00 AUDIO\n", "line 1: TRACK needs a number from 1 to 99"},
        {"TRACK 100 AUDIO\n", "line 1: TRACK needs a number from 1 to 99"},
        {"TRACK one AUDIO\n", "line 1: TRACK needs a number from 1 to 99"},
        {"TRACK\n", "line 1: TRACK needs a number from 1 to 99"},
        {head + "TRACK 01 AUDIO\n", "line 4: track 1 follows track 1: track numbers must increase"},
        {head + "TRACK 02 AUDIO\nINDEX 00 00:01:00\nTRACK 03 AUDIO\n", "line 4: track 2 has no INDEX 01"},
        {head + "TRACK 02 AUDIO\n\n", "line 4: track 2 has no INDEX 01"},
        {head + "TRACK 02 AUDIO\nINDEX 02 00:01:00\n", "line 5: INDEX 02 before INDEX 01 of its track"},
        {head + "TRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 03 00:02:00\n", "line 6: INDEX 03 before INDEX 01"},
        {head + "INDEX 01 00:01:00\n", "line 4: INDEX 01 follows INDEX 1 of the same track"},
        {head + "TRACK 02 AUDIO\nINDEX 01 00:60:00\n", "line 5: '00:60:00' is not a position mm:ss:ff"},
        {head + "TRACK 02 AUDIO\nINDEX 01 00:00:75\n", "line 5: '00:00:75' is not a position"},
        {head + "TRACK 02 AUDIO\nINDEX 01 01:02\n", "line 5: '01:02' is not a position"},
        {head + "TRACK 02 AUDIO\nINDEX 01 -1:00:00\n", "line 5: '-1:00:00' is not a position"},
        {head + "TRACK 02 AUDIO\nINDEX 01 00:00:00:00\n", "line 5: '00:00:00:00' is not a position"},
        {head + "TRACK 02 AUDIO\nINDEX 01\n", "line 5: INDEX needs a number from 0 to 99 and a position"},
        {head + "TRACK 02 AUDIO\nINDEX 100 00:01:00\n", "line 5: INDEX needs a number from 0 to 99"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 00 00:04:00\n",
         "line 5: INDEX 00 at 00:04:00 lies before the index of line 3: indexes out of order"},
        {"TRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 00 00:05:00\nINDEX 01 00:05:00\n",
         "line 5: INDEX 01 at 00:05:00 is where the track before it begins: indexes out of order"},
        {head + "TITLE \"open\n", "line 4: a quote that is not closed"},
        {head + "TITLE\n", "line 4: TITLE without a title"},
        {"FILE\n", "line 1: FILE without a file name"},
        {head + std::string("TITLE \"a\0b\"\n", 11), "line 4: holds a NUL byte"},
        {std::string("\xFF\xFE"
                     "F\0I\0L\0E\0",
                     10),
         "line 1: holds a NUL byte: not a cue sheet (sheets in UTF-16"},
        {head + "1234 x\n", "line 4: not a cue sheet command: '1234'"},
        {"", "no TRACK in the sheet"},
        {"REM only\nFILE a.wav WAVE\n", "no TRACK in the sheet"},
        {head + std::string(kMaxCueSheetBytes, ' '), "larger than a cue sheet can be"},
    };
    for (const Case& c : cases) {
        // Shortened because one case is longer than the largest sheet allowed.
        SCOPED_TRACE(c.bytes.substr(0, 200));
        const CueSheetParse parse = parse_cue_sheet(c.bytes);
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test. A message that starts differently gives npos.
        EXPECT_EQ(parse.error.rfind(c.error, 0), 0u) << parse.error;
    }
}

// The block is frame * rate / 75, rounded down. At 44100 Hz a CD frame is exactly 588 blocks,
// while at 8000 Hz frame 2 is 213.33 and becomes 213. At 50 Hz frame 1 still falls into block 0.
TEST(TrackLayout, CdFramesInBlocksAtEveryRate) {
    struct Case {
        int64_t frame;
        uint32_t rate;
        int64_t block;
    } cases[] = {
        {1, 44100, 588},
        {75, 44100, 44100},
        {(3 * 60 + 12) * 75 + 33, 44100, ((3 * 60 + 12) * 75 + 33) * 588},
        {1, 48000, 640},
        {1, 96000, 1280},
        {1, 22050, 294},
        {1, 8000, 106},  // 106.67, rounded down
        {2, 8000, 213},
        {3, 8000, 320},
        {1, 11025, 147},
        {7, 11025, 1029},
        {1, 50, 0},
        // The furthest position a sheet can write, at the highest rates:
        // beyond 64 bits if multiplied out before dividing.
        {(9999999LL * 60 + 59) * 75 + 74, 384000, 230399999994880LL},
        {(9999999LL * 60 + 59) * 75 + 74, 4294967295u, 2576980376942733769LL},
    };
    for (const Case& c : cases) {
        // In the last case frame 44999999999 times the rate is about 1.9e20, too large for 64
        // bits, although the quotient of about 2.6e18 fits. Whole seconds and the remaining frames
        // have to be scaled in a way that avoids the full product.
        EXPECT_EQ(cd_frame_block(c.frame, c.rate), c.block) << c.frame << " at " << c.rate;
    }
}

// Holds just the parts of a track the tests compare, with the end exclusive, so the end of one
// track equals the first block of the next.
struct Span {
    int32_t number;
    int64_t first;
    int64_t end;
};

std::vector<Span> spans(const TrackLayout& layout) {
    std::vector<Span> out;
    for (const TrackSpan& track : layout.tracks) out.push_back({track.number, track.first_block, track.end_block});
    return out;
}

// EXPECT_EQ on two vectors of spans needs this comparison for their elements.
bool operator==(const Span& a, const Span& b) { return a.number == b.number && a.first == b.first && a.end == b.end; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Span. A
// failure then prints a track as 2:[106,213) instead of raw bytes.
void PrintTo(const Span& s, std::ostream* os) { *os << s.number << ":[" << s.first << "," << s.end << ")"; }

// Each track runs from its INDEX 01 to the INDEX 01 of the next, and the last one to the end of
// the file, so the spans cover all blocks without gaps. Audio before the first INDEX 01 becomes a
// track numbered 0.
TEST(TrackLayout, TracksPregapsAndTheHiddenTrack) {
    struct Case {
        const char* name;
        std::string sheet;
        uint32_t rate;
        int64_t total_blocks;
        std::vector<Span> tracks;
    };
    // In the pregap case track 2 starts at 3 seconds, block 132300, and the two seconds from INDEX
    // 00 on stay with track 1. At 8 kHz each position is rounded from the start of the file, not
    // from the track before, so the errors do not add up: the third track starts at 213, not at 2
    // * 106 = 212. A first index at frame 30 leaves 30 * 588 = 17640 blocks for track 0.
    const Case cases[] = {
        {"three tracks at 44.1 kHz",
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:10\nTRACK 03 AUDIO\nINDEX 01 01:00:00\n",
         44100,
         44100 * 70,
         {{1, 0, (2 * 75 + 10) * 588}, {2, (2 * 75 + 10) * 588, 44100 * 60}, {3, 44100 * 60, 44100 * 70}}},
        {"at 48 kHz",
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:01\n",
         48000,
         100000,
         {{1, 0, 48000 + 640}, {2, 48000 + 640, 100000}}},
        {"at 8 kHz, rounded down",
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:01\nTRACK 03 AUDIO\nINDEX 01 00:00:02\n",
         8000,
         1000,
         {{1, 0, 106}, {2, 106, 213}, {3, 213, 1000}}},
        // The pregap from INDEX 00 on closes the track before; INDEX 02 is
        // inside its track.
        {"pregap",
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:03:00\nINDEX 02 "
         "00:04:00\n",
         44100,
         44100 * 5,
         {{1, 0, 44100 * 3}, {2, 44100 * 3, 44100 * 5}}},
        {"hidden track before track 1",
         "TRACK 01 AUDIO\nINDEX 01 00:00:30\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
         44100,
         44100 * 2,
         {{0, 0, 30 * 588}, {1, 30 * 588, 44100}, {2, 44100, 88200}}},
        {"first track's pregap becomes track 00",
         "TRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         44100,
         44100 * 4,
         {{0, 0, 88200}, {1, 88200, 44100 * 4}}},
        {"a sheet starting at track 5", "TRACK 05 AUDIO\nINDEX 01 00:00:00\n", 96000, 7, {{5, 0, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CueSheetParse parse = parse_cue_sheet(c.sheet);
        // Stops before the layout if the sheet itself was refused, so a failure below concerns the
        // layout alone.
        ASSERT_EQ(parse.error, "");
        const TrackLayout layout = lay_out_tracks(parse.sheet, c.rate, c.total_blocks);
        EXPECT_EQ(layout.error, "");
        EXPECT_EQ(spans(layout), c.tracks);
    }
}

// These sheets parse without error. What is wrong with them shows only once the sample rate and
// the length of the file are known.
TEST(TrackLayout, RefusesIndexesTheFileCannotHold) {
    struct Case {
        std::string sheet;
        uint32_t rate;
        int64_t total_blocks;
        const char* error;
    };
    const std::string one = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n";  // lines 1 to 3
    // A position must lie below the total, so block 88200 is refused in a file of 88200 blocks.
    // INDEX 00 and INDEX 02 are held to the same limit although they do not cut tracks. At 50 Hz
    // frame 1 falls into block 0, where track 1 already starts. In an empty file even block 0 is
    // past the end.
    const Case cases[] = {
        {one + "INDEX 01 00:02:00\n", 44100, 88199,
         "line 4: INDEX 01 at 00:02:00 (block 88200) is past the end of the file (88199 blocks)"},
        // At the very end, the track would be empty.
        {one + "INDEX 01 00:02:00\n", 44100, 88200, "line 4: INDEX 01 at 00:02:00 (block 88200) is past the end"},
        {one + "INDEX 00 00:03:00\nINDEX 01 00:04:00\n", 44100, 44100 * 3,
         "line 4: INDEX 00 at 00:03:00 (block 132300) is past the end"},
        {one + "INDEX 01 00:00:10\nINDEX 02 10:00:00\n", 44100, 44100 * 3, "line 5: INDEX 02 at 10:00:00"},
        // Two frames within one block at a rate below 75 Hz.
        {one + "INDEX 01 00:00:01\n", 50, 100, "line 4: INDEX 01 at 00:00:01 leaves the track before it no audio"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 44100, 0, "line 2: INDEX 01 at 00:00:00 (block 0) is past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const CueSheetParse parse = parse_cue_sheet(c.sheet);
        ASSERT_EQ(parse.error, "");
        const TrackLayout layout = lay_out_tracks(parse.sheet, c.rate, c.total_blocks);
        // Only the beginning of the message is compared, as some cases leave out the part with the
        // file's length.
        EXPECT_EQ(layout.error.rfind(c.error, 0), 0u) << layout.error;
        // A refused layout gives no tracks at all, not even those before the faulty index.
        EXPECT_TRUE(layout.tracks.empty());
    }
}

}  // namespace
}  // namespace noxa_tool
