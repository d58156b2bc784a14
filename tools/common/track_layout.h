#pragma once
// Where the tracks of a cue sheet lie in a file of a given rate and length,
// in blocks. A track runs from its INDEX 01 to the next track's INDEX 01, so
// that a pregap (the audio from INDEX 00 on) closes the track before it; the
// last runs to the end of the file, and audio before the first INDEX 01
// becomes a track 00 of its own. Joined in order, the tracks are the file.
#include <cstdint>
#include <string>
#include <vector>

#include "cue_sheet.h"

namespace noxa_tool {

struct TrackSpan {
    int32_t number = 0;  // 0 for the audio before the first track
    std::string title;   // UTF-8; empty when the sheet gives none
    int64_t first_block = 0;
    int64_t end_block = 0;  // one past the last
};

struct TrackLayout {
    std::vector<TrackSpan> tracks;
    // "line N: reason" for an index that the file cannot hold; empty when
    // every track fits.
    std::string error;
};

// The first block of CD frame `frame` at sample_rate: frame x rate / 75,
// rounded down (588 blocks a frame at 44.1 kHz).
int64_t cd_frame_block(int64_t frame, uint32_t sample_rate);

TrackLayout lay_out_tracks(const CueSheet& sheet, uint32_t sample_rate, int64_t total_blocks);

}  // namespace noxa_tool
