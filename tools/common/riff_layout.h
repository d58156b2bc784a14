#pragma once
// The chunks of a RIFF or RF64 WAVE file up to its first data chunk: where
// the format chunk and the PCM lie and what the sizes declare. One walk
// serves the WAV input of encode, which must find the PCM of any file, and
// the check that a header a file stored still describes its audio.
#include <cstdint>
#include <string>

#include "container/byte_source.h"

namespace noxa_tool {

// The 32-bit size that RF64 writes where the real one is in the ds64 chunk,
// and that streaming writers leave where they could not know the size.
constexpr uint32_t kRiffSizeInDs64 = 0xFFFFFFFFu;

struct RiffLayout {
    bool rf64 = false;
    // The declared length of the file less 8: the RIFF size, or in RF64 the
    // 64-bit one of the ds64 chunk.
    uint64_t riff_size = 0;
    uint32_t riff_size_field = 0;  // as written behind "RIFF" or "RF64"
    // RF64: the offset of the ds64 chunk's body (its 64-bit RIFF size, data
    // size and sample count come first); 0 in RIFF.
    uint64_t ds64_at = 0;
    // The format chunk's body and length; format_at is 0 when no format
    // chunk came before the data.
    uint64_t format_at = 0;
    uint32_t format_bytes = 0;
    // Where the data chunk's head is and where its first byte of PCM is
    // (data_at - 8 and data_at).
    uint64_t data_at = 0;
    // The data size declared: the chunk's own field, or the ds64 one when an
    // RF64 file put kRiffSizeInDs64 there.
    uint64_t data_size = 0;
    uint32_t data_size_field = 0;
};

// The chunk heads are read through source, from offset 0, within the first
// limit bytes. False with *error set (when error is not null) for a file
// that is not RIFF/RF64 WAVE, an RF64 file without a sound ds64 chunk, a
// chunk that runs past limit or past the end of the source before the data
// chunk, or a read that fails.
bool walk_riff(noxa_ape::ByteSource* source, uint64_t limit, RiffLayout* layout, std::string* error);

// Whether the first bytes name a RIFF or RF64 WAVE file.
bool looks_like_wave(const uint8_t* bytes, size_t count);

}  // namespace noxa_tool
