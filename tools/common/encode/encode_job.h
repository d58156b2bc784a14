#pragma once
// One input encoded into one file: the PCM streamed from the input's reader
// into the encoder, the bytes behind it and the tags appended, and the
// whole written under a temporary name beside the destination, checked
// again when asked (--verify), and renamed into place only when complete.
// On any failure nothing is left: not the file, not its temporary name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/md5.h"
#include "container/shared_file.h"
#include "encode/file_encoder.h"
#include "input/pcm_input.h"

namespace noxa_tool {

using EncoderFactory = std::unique_ptr<noxa_ape::FileEncoder> (*)(const noxa_ape::EncodeSettings& settings,
                                                                  noxa_ape::EncodedSink& sink,
                                                                  noxa_ape::EncodeStatus* status);

struct EncodeJob {
    int32_t level = 2000;
    int32_t threads = 1;  // the encoder's, and the decoders' of the input and the check
    bool verify = false;
    // The tags behind the audio (an APE tag, an ID3v1 tag), as bytes.
    std::vector<uint8_t> trailer;
    EncoderFactory make_encoder = noxa_ape::FileEncoder::create;
};

// Called as blocks go in, with the count so far and the total (-1 when the
// input's length is unknown).
using EncodeProgress = std::function<void(int64_t done, int64_t total)>;

struct EncodeOutcome {
    bool written = false;
    // Not written: the destination exists and replacing it was not asked.
    bool exists = false;
    // Why not written; names the output where the output is at fault.
    std::string error;
    int64_t blocks = 0;
};

// What went into a file: the blocks, the PCM's digest and the bytes behind
// the audio (the terminating data, then the trailer).
struct FedContent {
    int64_t blocks = 0;
    noxa_ape::Md5Digest pcm_digest{};
    std::vector<uint8_t> behind_audio;
};

// Encodes input through sink; empty, or why it failed (out_name names the
// sink in messages of failed writes, sink_error gives the system's reason).
std::string encode_into(PcmInput& input, const EncodeJob& job, noxa_ape::EncodedSink& sink,
                        const std::function<int()>& sink_error, const std::string& out_name,
                        const EncodeProgress& progress, FedContent* fed);

// Encodes input into the file path, under the rules above. input_file (may
// be null) is the input's own file, which is never replaced; an existing
// path is replaced only with replace set.
EncodeOutcome encode_to_file(PcmInput& input, const noxa_ape::SharedFile* input_file, const EncodeJob& job,
                             const std::string& path, bool replace, const EncodeProgress& progress = {});

}  // namespace noxa_tool
