#pragma once
// The input the user names for encoding, opened with the reader of its
// format: raw PCM when asked for, else what its first bytes say (a WAV
// file, a FLAC file, a file of this format); "-" is standard input.
//
// A WAV or FLAC stream on standard input is first kept in an unlinked
// temporary file (see input_file.h), so that its length is known, the
// header of a stream that left its sizes unknown can be stored with them
// filled in, and the chunks behind its audio can be read. Raw PCM from a
// pipe streams through as it comes: it has no header and nothing behind
// it, and its file reserves a seek table for the length of a pipe, as real
// files written from a pipe do.
#include <cstdint>
#include <memory>
#include <string>

#include "container/byte_source.h"
#include "container/shared_file.h"
#include "input/pcm_input.h"
#include "input/raw_input.h"

namespace noxa_tool {

struct InputRequest {
    bool raw = false;
    RawShape shape;       // with raw
    int32_t workers = 1;  // threads decoding an input of this format
};

struct OpenedEncodeInput {
    std::unique_ptr<PcmInput> input;  // null on failure
    // The file read, to keep an output from replacing it; null for a pipe.
    std::shared_ptr<const noxa_ape::SharedFile> file;
    std::string error;  // why, when input is null
};

OpenedEncodeInput open_encode_input(const std::string& path, const InputRequest& request);

enum class InputKind { kEmpty, kWav, kFlac, kApe, kUnknown };

// What the bytes behind source are, from their first bytes.
InputKind input_kind(noxa_ape::ByteSource* source);

}  // namespace noxa_tool
