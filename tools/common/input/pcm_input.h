#pragma once
// One input of the encoder, whatever its format (a WAV file, raw PCM, a
// FLAC file, a file of this format): what it stores besides its audio,
// known once it is open, then its PCM in blocks, piece by piece, then the
// bytes that followed the PCM. Every reader checks its input before handing
// out any of it, so that a refusal comes before anything is written.
#include <cstdint>
#include <string>
#include <vector>

#include "container/byte_source.h"
#include "encode/file_encoder.h"
#include "tags/ape_tag_builder.h"

namespace noxa_tool {

struct InputLayout {
    noxa_ape::EncodeFormat format;
    // Every byte in front of the PCM, stored so that decoding gives it back;
    // empty when the input has no WAV header to keep (the file then stores
    // none and decoders make one up).
    std::vector<uint8_t> wav_header;
    // The blocks the PCM holds; -1 while unknown (PCM through a pipe).
    int64_t total_blocks = -1;
    // The input's own tags as items: FLAC comments and pictures, the items
    // of the APE tag of a file of this format.
    std::vector<noxa_ape::ApeTagEntry> tags;
    // A file of this format: its tags as they are (an APE tag, an ID3v1 tag
    // behind it), carried over unchanged unless tags are changed; and the
    // ID3v1 tag alone, which stays behind a tag written anew.
    std::vector<uint8_t> tag_bytes;
    std::vector<uint8_t> id3v1_tag;
    // Set when the input's tags are carried as bytes but could not be read
    // as items (a damaged APE tag): they cannot be merged with new ones.
    std::string tag_problem;
    // One line worth telling the user (a header stored with its sizes
    // filled in, chunks that decoding will not give back as they were).
    std::string notice;
};

class PcmInput {
public:
    virtual ~PcmInput() = default;
    PcmInput(const PcmInput&) = delete;
    PcmInput& operator=(const PcmInput&) = delete;

    const InputLayout& layout() const { return layout_; }

    // Copies the next blocks of PCM into destination, at most blocks of
    // them, in the file's own layout (little-endian, 8-bit unsigned, wider
    // signed): the count, fewer than asked only at the end; 0 at the end;
    // -1 when reading failed (error() says why).
    virtual int64_t read(uint8_t* destination, int64_t blocks) = 0;

    // Once read has answered 0: the bytes that followed the PCM, the odd
    // bytes of a last block that is not whole first. False when they cannot
    // be read (error() says why).
    virtual bool read_terminating(std::vector<uint8_t>* bytes) = 0;

    // Why reading failed; empty while it has not.
    const std::string& error() const { return error_; }

protected:
    PcmInput() = default;

    InputLayout layout_;
    std::string error_;
};

// Why the encoder cannot take PCM of this shape, with what it can take;
// empty when it can. float says the samples are floating point.
std::string pcm_shape_problem(int64_t bits, int64_t channels, int64_t sample_rate, bool floating = false);

// Why an input of this many blocks (or bytes of data stored beside it) is
// too large for the format; empty when it fits.
std::string input_size_problem(int64_t total_blocks, uint64_t header_bytes, uint64_t terminating_bytes);

// "cannot read WHAT at byte AT: reason", the reason being the system's when
// the source is a file that reported one.
std::string read_failure(noxa_ape::ByteSource* source, const std::string& what, int64_t at);

}  // namespace noxa_tool
