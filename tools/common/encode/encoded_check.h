#pragma once
// The check of --verify: a file just encoded, decoded again before it takes
// its name and compared with what went in. Its frames must all pass their
// checks, its stored MD5 must match its bytes, and it must give back the
// input's PCM (compared through digests), stored header and bytes behind
// the audio.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/md5.h"
#include "container/shared_file.h"
#include "encode/file_encoder.h"

namespace noxa_tool {

struct EncodedContent {
    noxa_ape::EncodeFormat format;
    int64_t blocks = 0;
    noxa_ape::Md5Digest pcm_digest{};
    std::vector<uint8_t> wav_header;
    // The terminating data, then the tags.
    std::vector<uint8_t> behind_audio;
};

// Empty when file holds exactly expected; else what differs. workers
// threads decode its frames.
std::string check_encoded(const std::shared_ptr<const noxa_ape::SharedFile>& file, const EncodedContent& expected,
                          int32_t workers);

}  // namespace noxa_tool
