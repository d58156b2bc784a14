#pragma once
// Fixtures of every version band and the checks that every damaged variant
// of them must pass: decoding ends (an error code, silence or a short
// stream), delivers no more than the header claims, gives back only frames
// of the original or silence where the format is unchanged, and takes no
// more memory than the file's size and the format's limits allow.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture/file_writer.h"

namespace reliability_test {

struct Band {
    int32_t version;
    int32_t level;
    int32_t channels;
    int32_t bits;
};

// Two levels and two sample formats for each version band.
const std::vector<Band>& bands();
std::string band_name(const Band& band);

// A short file of music for the band: a few frames where the header lets
// the frame length be chosen or the fixed length is short, fewer otherwise.
// Built once per band and kept.
const noxa_fixture::WrittenFile& band_file(const Band& band);

// What decoding one variant gave.
struct Outcome {
    int32_t open_error = 0;
    bool opened = false;
    std::vector<int32_t> codes;  // nonzero get_data results, in order
    int64_t delivered_blocks = 0;
    int64_t claimed_blocks = 0;   // the decoder's length of the range
    int64_t peak_bytes = 0;       // allocation peak of open and decode
    int64_t allowed_bytes = 0;    // the bound it must stay below
    bool stopped_by_cap = false;  // still delivering when the pull cap was hit
    bool skipped_decode = false;  // frames too long to decode in a unit test
};

struct DecodeOptions {
    bool hide_size = false;  // a source that does not know its size
};

// Opens bytes with the decoder factory, pulls to the end (or to a cap well
// beyond the original length) and checks every property above against the
// intact file, reporting failures through gtest. The returned outcome lets a
// caller check more.
Outcome decode_and_check(const std::vector<uint8_t>& bytes, const noxa_fixture::WrittenFile& original,
                         DecodeOptions options = {});

// The memory an open and a full decode may take, from what the decoder
// reports about the file: the tables (each at most the file's size), the
// ring or frame buffers sized from the frame length and block align as the
// decoders cap them, the reader's data area, and fixed parts.
int64_t allowed_bytes(int64_t file_size, int64_t version, int64_t blocks_per_frame, int64_t block_align);

}  // namespace reliability_test
