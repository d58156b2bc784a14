// Fuzz target: the cue sheet reader, the track layout and the names made
// from the titles over arbitrary text. The first four bytes pick the sample
// rate and the next four the file's length; whatever the sheet, an accepted
// layout must cover the file exactly, in order, and every name must be one
// harmless path component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cue_sheet.h"
#include "safe_file_name.h"
#include "track_layout.h"
#include "utf8_text.h"

namespace {

uint32_t load_u32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void check_name(const std::string& name, size_t max_bytes) {
    if (name.size() > max_bytes || name.find('/') != std::string::npos || (!name.empty() && name[0] == '.')) {
        std::abort();
    }
    for (size_t at = 0; at < name.size();) {
        const size_t length = noxa_tool::utf8_sequence(name, at);
        if (length == 0 || (length == 1 && static_cast<uint8_t>(name[at]) < 0x20)) std::abort();
        at += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint32_t rate = load_u32(data);
    const int64_t total_blocks = load_u32(data + 4);
    const noxa_tool::CueSheetParse parse = noxa_tool::parse_cue_sheet(
        std::string(reinterpret_cast<const char*>(data + 8), size - 8));
    if (!parse.error.empty()) return 0;
    const noxa_tool::TrackLayout layout = noxa_tool::lay_out_tracks(parse.sheet, rate, total_blocks);
    int64_t next = 0;
    for (const noxa_tool::TrackSpan& track : layout.tracks) {
        if (track.first_block != next || track.end_block <= track.first_block) std::abort();
        next = track.end_block;
        check_name(noxa_tool::safe_file_name(track.title, 180), 180);
        check_name(noxa_tool::safe_file_name(track.title, 7), 7);
    }
    if (layout.error.empty() && next != total_blocks) std::abort();
    return 0;
}
