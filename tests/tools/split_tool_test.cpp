// noxa-ape cue and split on album images written here: one file with the
// sheet in its APE tag (or beside it), cut into tracks whose lengths are
// worked out by hand and whose PCM, joined, is the file's; hostile titles;
// and every refusal, which leaves the output folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fixture/ape_tag_writer.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "support/corpus.h"
#include "tool_run.h"

namespace noxa_tool_test {
namespace {

namespace fs = std::filesystem;
using noxa_fixture::Pcm;

// Builds small albums in the temporary folder, runs noxa-ape on them through the shell and checks
// the exit status, both output streams and the files left on disk. Signals go from music through
// encode to write_album, which adds the tag and returns the path for the command line.
// expect_split holds the checks of a successful split. The damage and refusal tests run the tool
// themselves, because they expect a nonzero status. Paths have fixed names under the temporary
// folder, so fresh_folder clears what an earlier run left before a test counts entries.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The stream is a temporary, so it is flushed and closed at the end of the statement. The tool, a
// separate process, therefore finds the complete file when it is started next.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Blocks count one sample for every channel, so a 16-bit stereo block is 4 bytes and 44100 blocks
// last one second at 44100 Hz.
Pcm music(int32_t channels, int32_t bits, int32_t rate, int32_t blocks) {
    return noxa_fixture::generate_signal(noxa_fixture::Signal::Music, channels, bits, rate, blocks);
}

// An image of pcm in short frames, so that tracks begin inside frames.
std::vector<uint8_t> encode(const Pcm& pcm, int32_t damaged_frame = -1) {
    noxa_fixture::FileOptions options;
    // A cue position falls on a frame boundary only by chance with this size: block 29400 lies
    // 4824 blocks into frame 3, which begins at 24576. The damage test also computes its silent
    // range from this number.
    options.blocks_per_frame = 8192;
    const noxa_fixture::WrittenFile file = noxa_fixture::write_file(pcm, options);
    // Frames count from 0, so any negative number means an intact image.
    return damaged_frame < 0 ? file.bytes : noxa_fixture::flip_frame_bytes(file, damaged_frame, 8);
}

// The image with an APE tag of tag's items when there are any.
std::string write_album(const std::string& name, std::vector<uint8_t> bytes, const noxa_fixture::TagItems& tag) {
    // With no items the image gets no tag at all, not an empty one; the refusal for a file without
    // an APE tag depends on this. The bytes were passed by value, so callers can reuse one image
    // for several albums.
    if (!tag.empty()) {
        const std::vector<uint8_t> tag_bytes = noxa_fixture::ape_tag_bytes(tag);
        bytes.insert(bytes.end(), tag_bytes.begin(), tag_bytes.end());
    }
    const std::string path = noxa_test::temp_path(name);
    write_bytes(path, bytes);
    return path;
}

// An empty folder of this test's own.
std::string fresh_folder(const std::string& name) {
    const std::string path = noxa_test::temp_path(name);
    // Leftovers of an interrupted run would otherwise show up as extra tracks, or make split
    // refuse because a track exists.
    fs::remove_all(path);
    fs::create_directory(path);
    return path;
}

// Names of files and folders directly inside, without descending. A set is used because
// directory_iterator gives no particular order, so two snapshots can be compared as they are.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<uint8_t> file_bytes(const std::string& path) { return noxa_test::read_file(path); }

// One file that split should write: its name with the extension, and its length in blocks of the
// album's format.
struct ExpectedTrack {
    std::string name;
    int64_t blocks;
};

// Splits album into a fresh folder and checks the tracks' names, formats and
// lengths, and that their PCM joined is pcm.
void expect_split(const std::string& album, const std::string& extra, const Pcm& pcm,
                  const std::vector<ExpectedTrack>& tracks, bool raw = false) {
    const std::string folder = fresh_folder("split-out");
    // The folder is given with -o, so the album itself is not among the entries counted below.
    // extra goes last and is passed to the shell as written.
    const ToolOutput run = run_noxa_ape("split " + quoted(album) + " -o " + quoted(folder) + (raw ? " --raw " : " ") +
                                        extra);
    EXPECT_EQ(run.status, 0) << run.err;
    // A clean split must print nothing on standard error, so a stray warning fails the test even
    // with status 0.
    EXPECT_EQ(run.err, "");
    std::set<std::string> names;
    std::string listed;
    std::vector<uint8_t> joined;
    for (const ExpectedTrack& track : tracks) {
        SCOPED_TRACE(track.name);
        names.insert(track.name);
        // The tool lists each track's full path on its own line, in track order; the vector's
        // order is therefore part of what is checked.
        listed += folder + "/" + track.name + "\n";
        const std::vector<uint8_t> bytes = file_bytes(folder + "/" + track.name);
        Pcm got;
        if (raw) {
            // Raw output has no header to read a format from, so the album's own is copied and the
            // three format checks below pass by construction. The length and the joined bytes are
            // the real checks in this mode.
            got = pcm;
            got.bytes = bytes;
        } else {
            got = noxa_fixture::read_wav(bytes);
        }
        EXPECT_EQ(got.channels, pcm.channels);
        EXPECT_EQ(got.bits_per_sample, pcm.bits_per_sample);
        EXPECT_EQ(got.sample_rate, pcm.sample_rate);
        // Only audio bytes are compared, since read_wav has taken the header off: 50 * 588 blocks
        // of 16-bit stereo make 117600 bytes.
        EXPECT_EQ(got.bytes.size(), static_cast<size_t>(track.blocks * pcm.block_align()));
        joined.insert(joined.end(), got.bytes.begin(), got.bytes.end());
    }
    // Equality of the sets also catches a file too many, such as a temporary one left behind.
    EXPECT_EQ(entries(folder), names);
    EXPECT_EQ(run.out, listed);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the whole
    // PCM. Together with the lengths this shows that no block is lost, repeated or moved across a
    // cut.
    EXPECT_TRUE(joined == pcm.bytes) << "the tracks joined are not the file's PCM";
    fs::remove_all(folder);
}

TEST(SplitTool, TrackLengthsAtEveryRateAndExactJoin) {
    struct Case {
        const char* name;
        Pcm pcm;
        std::string sheet;
        std::vector<ExpectedTrack> tracks;
    };
    // A position mm:ss:ff counts 75 frames a second, which is 588 blocks a frame at 44100 Hz. In
    // the first case 00:00:50 is block 29400 and 00:01:20 is frame 95, block 55860, so track 2 has
    // 26460 blocks and track 3 the remaining 32340. In the last case frame 50 is 5333.33 blocks
    // and becomes 5333; track 2 then has 5227 blocks, which is not 49 times 106, because rounding
    // is done on positions and not on lengths.
    const std::vector<Case> cases = {
        // A pregap (track 2's INDEX 00) stays at the end of track 1.
        {"44.1 kHz, pregap",
         music(2, 16, 44100, 88200),
         "REM a\r\nPERFORMER \"P\"\r\nTITLE \"Album\"\r\nFILE \"CDImage.ape\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "
         "\"Intro\"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"Second Song\"\r\n    INDEX 00 "
         "00:00:30\r\n    INDEX 01 00:00:50\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:01:20\r\n",
         {{"01 - Intro.wav", 50 * 588}, {"02 - Second Song.wav", (75 + 20 - 50) * 588}, {"03.wav", 88200 - 95 * 588}}},
        // Audio before track 1's INDEX 01 is track 00; 640 blocks a frame.
        {"48 kHz mono 24-bit, hidden track",
         music(1, 24, 48000, 76800),
         "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:01\nTRACK 02 AUDIO\nINDEX 01 00:01:37\n",
         {{"00.wav", 640}, {"01.wav", 112 * 640 - 640}, {"02.wav", 76800 - 112 * 640}}},
        // 106.67 blocks a frame, rounded down at each index.
        {"8 kHz 8-bit",
         music(2, 8, 8000, 8000),
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:01\nTRACK 03 AUDIO\nINDEX 01 00:00:50\n",
         {{"01.wav", 106}, {"02.wav", 5333 - 106}, {"03.wav", 8000 - 5333}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = encode(c.pcm);
        const std::string album = write_album("split-album.ape", image, {{"Cuesheet", c.sheet}});
        expect_split(album, "", c.pcm, c.tracks);
        // The same from a sheet beside the file, as raw PCM.
        const std::string sheet = noxa_test::temp_path("split-sheet.cue");
        // The sheet is written byte for byte, in binary mode, so that its line ends, CR LF or LF,
        // reach the parser unchanged.
        write_bytes(sheet, std::vector<uint8_t>(c.sheet.begin(), c.sheet.end()));
        // This copy has no tag, so the tracks can only come from the sheet given with --cue.
        const std::string bare = write_album("split-bare.ape", image, {});
        std::vector<ExpectedTrack> raw = c.tracks;
        // Each expected name ends in the four characters .wav; only these change, as the numbering
        // and titles are the same in raw mode.
        for (ExpectedTrack& track : raw) track.name.replace(track.name.size() - 4, 4, ".raw");
        expect_split(bare, "--cue " + quoted(sheet), c.pcm, raw, true);
        for (const std::string& path : {album, sheet, bare}) std::remove(path.c_str());
    }
}

TEST(SplitTool, HostileTitlesStayInTheFolder) {
    // Each pair is a title and the file name it must become. Leading dots go and separators turn
    // into underscores, so ../../escape gives _.._escape. A title with nothing left, like the
    // three dots, leaves the bare track number. Titles must not contain a double quote, as they
    // are put between quotes in the sheet below.
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"../../escape", "01 - _.._escape.wav"},
        {"/etc/passwd", "02 - _etc_passwd.wav"},
        {"Live: a|b", "03 - Live_ a_b.wav"},
        {"tab\tbell\x07", "04 - tab_bell_.wav"},
        {"..hidden", "05 - hidden.wav"},
        {"...", "06.wav"},
        {std::string(300, 'x'), "07 - " + std::string(180, 'x') + ".wav"},
        // Not UTF-8: read as Windows-1252.
        {"Caf\xE9 \x96 \x80", "08 - Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC.wav"},
        {"NUL", "09 - _NUL.wav"},
    };
    // Track N begins at frame N, so that the first frame is track 00.
    std::string sheet = "FILE \"a.wav\" WAVE\n";
    // The 588 blocks before track 1's index, one cue frame at 44100 Hz.
    std::vector<ExpectedTrack> tracks = {{"00.wav", 588}};
    for (size_t i = 0; i < titles.size(); ++i) {
        // The same two digits serve as track number and as frame position. The fixed leading zero
        // holds for up to nine titles; a tenth would give 010.
        const std::string number = "0" + std::to_string(i + 1);
        sheet += "TRACK " + number + " AUDIO\nTITLE \"" + titles[i].first + "\"\nINDEX 01 00:00:" + number + "\n";
        tracks.push_back({titles[i].second, 588});
    }
    // The last track runs to the end of the file instead of one frame: 44100 - 5292 = 38808
    // blocks.
    tracks.back().blocks = 44100 - 9 * 588;
    const Pcm pcm = music(2, 16, 44100, 44100);
    const std::string album = write_album("split-hostile.ape", encode(pcm), {{"CUESHEET", sheet}});
    expect_split(album, "", pcm, tracks);
    EXPECT_FALSE(fs::exists(noxa_test::temp_path("escape")));
    std::remove(album.c_str());
}

TEST(SplitTool, DefaultFolderForceAndDamagedFrames) {
    const Pcm pcm = music(2, 16, 44100, 60000);
    // Track 2 begins at block 50 * 588 = 29400, so all of the frame damaged later lies in track
    // 01. The titles differ on purpose: a track without one is named by its number alone.
    const std::string sheet = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE B\nINDEX 01 00:00:50\n";
    const std::string folder = fresh_folder("split-beside");
    const std::string album = folder + "/album.ape";
    const std::string first = folder + "/01.wav";
    const std::string second = folder + "/02 - B.wav";
    // The album is built under another name and copied in, so the folder holds nothing but
    // album.ape before the split.
    write_bytes(album, file_bytes(write_album("split-beside.ape", encode(pcm), {{"Cuesheet", sheet}})));
    // Without -o the tracks go into the album's own folder, which is why the entries checked below
    // include album.ape.
    ToolOutput run = run_noxa_ape("split " + quoted(album));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, first + "\n" + second + "\n");
    EXPECT_EQ(entries(folder), (std::set<std::string>{"album.ape", "01.wav", "02 - B.wav"}));

    // Frame 2 (blocks 16384 to 24575) damaged: written as silence, named,
    // exit status 1; everything else as before.
    // The same for any number of threads decoding frames.
    write_bytes(album, file_bytes(write_album("split-beside.ape", encode(pcm, 2), {{"Cuesheet", sheet}})));
    std::vector<uint8_t> expected = pcm.bytes;
    // A 16-bit stereo block is 4 bytes, so bytes 65536 to 98303 become zero. Silence keeps the
    // frame's full length, and the audio after it stays in place.
    std::fill(expected.begin() + 16384 * 4, expected.begin() + 24576 * 4, 0);
    // Both tracks already exist from the run above, and from each earlier pass, so every run here
    // needs --force.
    for (const char* jobs : {"-j 1", "-j 3", "-j8"}) {
        SCOPED_TRACE(jobs);
        run = run_noxa_ape("split --force " + std::string(jobs) + " " + quoted(album));
        // Status 1 reports the damage although both tracks are written in full length.
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "1 damaged frame written as silence: 2 (in track 01)")) << run.err;
        std::vector<uint8_t> joined = noxa_fixture::read_wav(file_bytes(first)).bytes;
        const std::vector<uint8_t> rest = noxa_fixture::read_wav(file_bytes(second)).bytes;
        // Joining both tracks checks the silence, the untouched audio around it and the cut at
        // once.
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_TRUE(joined == expected);
    }
    fs::remove_all(folder);
}

TEST(CueTool, PrintsTheStoredSheetWhateverTheKeysCase) {
    const std::vector<uint8_t> image = encode(music(2, 16, 44100, 4410));
    // Stored as written: CR LF and bytes of the Windows code page stay.
    const std::string sheet = "FILE \"a.wav\" WAVE\r\nTRACK 01 AUDIO\r\nTITLE \"Caf\xE9\"\r\nINDEX 01 00:00:00\r\n";
    // The item is found whatever the case of its key. The two zero bytes added to the stored value
    // must not appear in the output, which has to equal the sheet exactly.
    for (const char* key : {"Cuesheet", "CUESHEET", "cuesheet"}) {
        SCOPED_TRACE(key);
        const std::string album = write_album("cue-album.ape", image,
                                              {{"Title", "Album"}, {key, sheet + std::string(2, '\0')}});
        const ToolOutput run = run_noxa_ape("cue " + quoted(album));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, sheet);
        std::remove(album.c_str());
    }
    struct Refusal {
        const char* name;
        noxa_fixture::TagItems tag;
        const char* error;
    };
    // Cuesheets differs from the wanted key by one letter at its end, so a comparison by prefix
    // would wrongly accept it.
    const Refusal refusals[] = {
        {"no tag", {}, "no cue sheet: the file has no APE tag\n"},
        {"no such item",
         {{"Title", "Album"}, {"Cuesheets", sheet}},
         "no cue sheet: the APE tag has no Cuesheet item\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const std::string album = write_album("cue-none.ape", image, r.tag);
        const ToolOutput run = run_noxa_ape("cue " + quoted(album));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Compared whole: the message must name the program and the file, and nothing else may be
        // printed.
        EXPECT_EQ(run.err, "noxa-ape: " + album + ": " + r.error);
        std::remove(album.c_str());
    }
    const std::string sheet_file = noxa_test::temp_path("cue-not-audio.cue");
    // A sheet given in place of an album exists and can be read, so it must be refused for its
    // content.
    write_bytes(sheet_file, std::vector<uint8_t>(sheet.begin(), sheet.end()));
    ToolOutput run = run_noxa_ape("cue " + quoted(sheet_file));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "not a Monkey's Audio file")) << run.err;
    std::remove(sheet_file.c_str());
    run = run_noxa_ape("cue " + quoted(noxa_test::temp_path("cue-missing.ape")));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "cannot open: No such file or directory")) << run.err;
    // Status 2 is kept for a wrong command line, apart from status 1 for a file that could not be
    // served: no file, two files, an unknown option.
    for (const char* arguments : {"cue", "cue a b", "cue --bogus x"}) EXPECT_EQ(run_noxa_ape(arguments).status, 2);
}

TEST(SplitTool, RefusalsLeaveNothingBehind) {
    const std::vector<uint8_t> image = encode(music(2, 16, 44100, 66150));
    const std::string good =
        "FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE First\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
        "TITLE Second\nINDEX 01 00:01:00\n";
    struct Case {
        const char* name;
        std::string embedded;  // empty: no tag
        // A single dash passes --cue with a path at which no file is made, for the error on a
        // missing sheet.
        std::string sheet;     // for --cue; empty: none
        std::string extra;
        // Files (or, ending in '/', folders) in the folder beforehand.
        std::vector<std::string> present;
        // A part of standard error. It begins right after the path of the album or sheet, or at
        // its extension, because the rest of the path depends on the temporary folder.
        const char* error;
    };
    // Position 00:01:50 is frame 125, block 73500, beyond 66150. Position 00:00:50 is block 29400,
    // inside the file but before track 2's 44100. Both sheets parse as text and are wrong only
    // when positions are compared.
    const std::vector<Case> cases = {
        {"sheet does not parse",
         "TRACK 01 AUDIO\nINDEX 01 00:xx:00\n",
         "",
         "",
         {},
         ": its cue sheet: line 2: '00:xx:00' is not a position mm:ss:ff"},
        {"index past the end",
         good + "TRACK 03 AUDIO\nINDEX 01 00:01:50\n",
         "",
         "",
         {},
         ": its cue sheet: line 9: INDEX 01 at 00:01:50 (block 73500) is past the end of the file (66150 blocks)"},
        {"indexes out of order",
         good + "TRACK 03 AUDIO\nINDEX 01 00:00:50\n",
         "",
         "",
         {},
         ": its cue sheet: line 9: INDEX 01 at 00:00:50 lies before the index of line 7: indexes out of order"},
        {"two FILEs",
         "",
         good + "FILE b.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
         "",
         {},
         ".cue: line 8: a second FILE"},
        {"no sheet", "", "", "", {}, ": no cue sheet: the file has no APE tag; give one with --cue SHEET.cue"},
        {"sheet missing", "", "-", "", {}, ".cue: cannot open: No such file or directory"},
        {"track exists",
         good,
         "",
         "",
         {"02 - Second.wav"},
         "/02 - Second.wav: exists; give --force to replace it, or -o to choose another folder"},
        // With --force, track 2 cannot replace a folder: track 1, written
        // already, is removed again.
        {"write fails after a track", good, "", "--force", {"02 - Second.wav/"}, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = fresh_folder("split-refused");
        for (const std::string& name : c.present) {
            if (name.back() == '/') {
                fs::create_directory(folder + "/" + name);
            } else {
                write_bytes(folder + "/" + name, {'o', 'l', 'd'});
            }
        }
        // Taken after the case's own files are in place, so the later comparison shows only what
        // the tool changed.
        const std::set<std::string> before = entries(folder);
        const std::string album = write_album(
            "split-refused.ape", image,
            c.embedded.empty() ? noxa_fixture::TagItems{} : noxa_fixture::TagItems{{"Cuesheet", c.embedded}});
        std::string arguments = "split " + quoted(album) + " -o " + quoted(folder) + " " + c.extra;
        const std::string sheet = noxa_test::temp_path("split-refused.cue");
        if (!c.sheet.empty()) {
            if (c.sheet != "-") write_bytes(sheet, std::vector<uint8_t>(c.sheet.begin(), c.sheet.end()));
            arguments += " --cue " + quoted(sheet);
        }
        const ToolOutput run = run_noxa_ape(arguments);
        EXPECT_EQ(run.status, 1);
        // Nothing is listed even when a track had been written before the failure, so a reader of
        // the list does not get the name of a removed file.
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, c.error)) << run.err;
        EXPECT_EQ(entries(folder), before);
        for (const std::string& name : c.present) {
            if (name.back() != '/') {
                // The same name in the folder is not enough: the content shows that the refused
                // split did not empty or rewrite the old file.
                EXPECT_EQ(file_bytes(folder + "/" + name), (std::vector<uint8_t>{'o', 'l', 'd'}));
            }
        }
        // A folder that the split would have made is not made either.
        if (c.present.empty()) {
            EXPECT_EQ(run_noxa_ape(arguments + " -o " + quoted(folder + "/new")).status, 1);
            EXPECT_FALSE(fs::exists(folder + "/new"));
        }
        fs::remove_all(folder);
        std::remove(album.c_str());
        // In the cases that wrote no sheet this finds nothing to remove, and the result is
        // ignored.
        std::remove(sheet.c_str());
    }
    for (const char* arguments :
         {"split", "split a b", "split a --cue", "split a -o", "split a -j 0", "split a -j x", "split a --bogus"}) {
        SCOPED_TRACE(arguments);
        // The names a and b need not exist, as status 2 must come from the arguments alone.
        EXPECT_EQ(run_noxa_ape(arguments).status, 2);
    }
}

}  // namespace
}  // namespace noxa_tool_test
