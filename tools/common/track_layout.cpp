/*
 * Turns the times of a cue sheet into block ranges that join without gaps. Each track is first
 * given the file's end as its own, and the next track pulls that back to its start, so starts have
 * to rise from track to track. The first index that does not fit ends the work, leaving an error
 * and no tracks.
 */
#include "track_layout.h"

namespace noxa_tool {
namespace {

// mm:ss:ff of a frame, for messages.
std::string position_text(int64_t frame) {
    // Pads to two digits; larger values keep all of theirs. Frame 4510 reads 01:00:10.
    const auto two = [](int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    const int64_t seconds = frame / kCdFramesPerSecond;
    return two(seconds / 60) + ":" + two(seconds % 60) + ":" + two(frame % kCdFramesPerSecond);
}

std::string index_name(const CueIndex& index) {
    return "INDEX " + std::string(index.number < 10 ? "0" : "") + std::to_string(index.number) + " at " +
           position_text(index.frame);
}

}  // namespace

int64_t cd_frame_block(int64_t frame, uint32_t sample_rate) {
    // Whole seconds and the frames left apart, so that the product stays far
    // inside 64 bits for any position a sheet can write and any rate.
    const auto frames = static_cast<uint64_t>(frame);
    const uint64_t per_second = kCdFramesPerSecond;
    // Frame must not be negative. Frame 100 at 44100 Hz is 1 x 44100 + 25 x 44100 / 75 = 58800;
    // only the part below a second is rounded.
    return static_cast<int64_t>(frames / per_second * sample_rate + frames % per_second * sample_rate / per_second);
}

TrackLayout lay_out_tracks(const CueSheet& sheet, uint32_t sample_rate, int64_t total_blocks) {
    TrackLayout layout;
    const auto refuse = [&](const CueIndex& index, const std::string& reason) {
        layout.tracks.clear();
        layout.error = "line " + std::to_string(index.line) + ": " + index_name(index) + " " + reason;
        return layout;
    };
    for (const CueTrack& track : sheet.tracks) {
        for (const CueIndex& index : track.indexes) {
            const int64_t block = cd_frame_block(index.frame, sample_rate);
            // Tests each index, not just the start. One exactly at total_blocks is refused too, as
            // no audio follows it.
            if (block >= total_blocks) {
                return refuse(index, "(block " + std::to_string(block) + ") is past the end of the file (" +
                                         std::to_string(total_blocks) + " blocks)");
            }
        }
        const int64_t first = cd_frame_block(track.start().frame, sample_rate);
        if (layout.tracks.empty() && first > 0) layout.tracks.push_back({0, "", 0, first});
        if (!layout.tracks.empty()) {
            // Frames apart can be one block at rates below 75 Hz.
            if (first <= layout.tracks.back().first_block) {
                // At 50 Hz, for example, frames 0 and 1 both fall on block 0, and the earlier
                // track would be empty.
                return refuse(track.start(),
                              "leaves the track before it no audio at " + std::to_string(sample_rate) + " Hz");
            }
            layout.tracks.back().end_block = first;
        }
        // The end is provisional and remains only for the last track.
        layout.tracks.push_back({track.number, track.title, first, total_blocks});
    }
    return layout;
}

}  // namespace noxa_tool
