#pragma once
// Writes blocks of an opened file out as a WAV file or as raw PCM: the
// whole file restored as its encoder was given it, a block range, or an
// album's track. One piece of code for decode and split, so that every
// output gets the same header, the same checks and the same safety.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "opened_file.h"

namespace noxa_tool {

enum class OutputForm {
    // The WAV file the encoder was given: the header it stored (or, when it
    // stored none or one that cannot describe the audio, a synthesized
    // one), the PCM, then the bytes that followed the audio. Only for the
    // whole file; a smaller range is written as kWav.
    kRestored,
    // A synthesized header (RF64 past 4 GiB) and the PCM of the range.
    kWav,
    // The PCM alone, as stored: little-endian, 8-bit unsigned, wider signed.
    kRaw,
};

struct ExportRequest {
    int64_t first = 0;  // the range's first block
    int64_t end = 0;    // one past its last; first <= end <= total_blocks
    OutputForm form = OutputForm::kWav;
    int32_t workers = 1;  // threads decoding frames; the bytes are the same for any count
};

struct ExportResult {
    // The output is there, whole (damaged frames as silence).
    bool written = false;
    // Frames within the range that failed their check: written as silence.
    std::vector<int32_t> damaged_frames;
    // Written, but something besides frames is missing from it (the bytes
    // behind the audio of a file that was cut short).
    std::string incomplete;
    // Written as asked, with a change worth one line: a stored header that
    // could not describe the audio was replaced.
    std::string notice;
    // Not written, and why; nothing is left behind at the destination.
    std::string error;
    // The error is that the destination exists and replacing was not asked.
    bool exists = false;

    bool ok() const { return written && damaged_frames.empty() && incomplete.empty(); }
};

// Called after each chunk with the blocks written so far and the range's.
using ExportProgress = std::function<void(int64_t done, int64_t total)>;

// Writes the request's blocks of file to path atomically: under a temporary
// name in the same folder, renamed to path once whole and closed, removed on
// any failure, so that path is either absent (or as it was) or complete. An
// existing path is replaced only with replace set; the input itself never.
// Messages in the result name the output where the output is concerned and
// not the input (the caller says which input it was).
ExportResult export_blocks(const OpenedFile& file, const ExportRequest& request, const std::string& path, bool replace,
                           const ExportProgress& progress = {});

// The same into a stream that stays open and need not seek (standard
// output): every header is final when written, since damaged frames are
// silence of their own length.
ExportResult write_blocks(const OpenedFile& file, const ExportRequest& request, std::FILE* out,
                          const std::string& out_name, const ExportProgress& progress = {});

}  // namespace noxa_tool
