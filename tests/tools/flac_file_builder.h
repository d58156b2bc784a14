#pragma once
// Small FLAC files written with libFLAC's encoder, for the FLAC input's
// tests: any shape libFLAC writes, comments, pictures, and APPLICATION
// "riff" blocks as flac --keep-foreign-metadata leaves them.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture/pcm.h"

namespace noxa_tool_test {

struct FlacPicture {
    uint32_t type = 3;
    std::string mime_type = "image/jpeg";
    std::vector<uint8_t> data;
};

struct FlacFile {
    std::vector<std::string> comments;  // NAME=value
    std::vector<FlacPicture> pictures;
    std::vector<std::vector<uint8_t>> riff_blocks;  // APPLICATION "riff" bodies
    bool total_known = true;                        // else STREAMINFO says 0 samples

    // The file of pcm (8-bit samples unsigned, as WAV holds them); empty
    // when libFLAC refuses.
    std::vector<uint8_t> build(const noxa_fixture::Pcm& pcm, int32_t bits = 0) const;
};

}  // namespace noxa_tool_test
