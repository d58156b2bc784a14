#pragma once
// A cue sheet as album images carry it: one FILE, its TRACKs, each with its
// INDEX positions in CD frames (75 per second) and its TITLE. The text comes
// from outside and is checked line by line; what does not fit the layout an
// image needs (several FILEs, indexes out of order, a track without INDEX
// 01) is refused with the line it is on.
#include <cstdint>
#include <string>
#include <vector>

namespace noxa_tool {

// Sheets are a few kilobytes; anything larger is not one.
constexpr uint32_t kMaxCueSheetBytes = 1u << 20;

// CD frames per second, the unit of every position in a sheet.
constexpr int64_t kCdFramesPerSecond = 75;

struct CueIndex {
    int32_t number = 0;
    int64_t frame = 0;  // from the start of the file
    int32_t line = 0;
};

struct CueTrack {
    int32_t number = 0;  // 1 to 99
    int32_t line = 0;    // of its TRACK command
    std::string title;   // UTF-8; empty when the track has none
    // In the order of the sheet: increasing numbers and positions, INDEX 01
    // always among them.
    std::vector<CueIndex> indexes;

    // Where the track's own audio begins (its INDEX 01).
    const CueIndex& start() const;
};

struct CueSheet {
    std::string title;  // the disc's, UTF-8
    std::vector<CueTrack> tracks;
};

struct CueSheetParse {
    CueSheet sheet;
    // "line N: reason" (or a reason without a line for the sheet as a
    // whole); empty when the sheet was read.
    std::string error;
};

// Reads the sheet from its bytes: UTF-8 (a byte-order mark is skipped), any
// byte that is not part of well-formed UTF-8 read as Windows-1252.
CueSheetParse parse_cue_sheet(const std::string& bytes);

}  // namespace noxa_tool
