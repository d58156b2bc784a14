#pragma once
// Encoding PCM held in memory and reading the result back, for the
// encoder's suites.
#include <cstdint>
#include <vector>

#include "encode/file_encoder.h"
#include "fixture/pcm.h"

namespace noxa_test {

noxa_ape::EncodeSettings settings_for(const noxa_fixture::Pcm& pcm, int32_t level, int32_t threads = 1);

// The file for pcm written in pieces of piece blocks (0: all at once);
// fails the calling test on any status but ok.
std::vector<uint8_t> encode_pcm(const noxa_fixture::Pcm& pcm, const noxa_ape::EncodeSettings& settings,
                                int64_t piece = 0, const std::vector<uint8_t>& terminating = {},
                                const std::vector<uint8_t>& trailer = {});

struct Readback {
    std::vector<uint8_t> pcm;
    int64_t blocks = 0;
    int32_t damaged_frames = 0;
    bool digest_matches = false;
    int32_t level = 0;
    int32_t version = 0;
    int32_t frames = 0;
};

// Decodes every frame of the file with the frame decoder and checks its
// stored digest.
Readback read_back(const std::vector<uint8_t>& file);

}  // namespace noxa_test
