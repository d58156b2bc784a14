#pragma once
// The headers of the WAV files the tool writes: one synthesized header for
// every output that does not restore the header its file stored (whole
// files without one, block ranges, album tracks), and the check that a
// stored header still describes the audio it was stored with.
#include <cstdint>
#include <vector>

#include "container/wave_format.h"

namespace noxa_tool {

// The largest size a RIFF header's 32-bit fields can give.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;

// The header of a WAV file of data_bytes bytes of PCM in format, followed
// by trailing_bytes bytes more (the bytes that followed the audio in the
// encoder's input). The canonical 44-byte RIFF/WAVE header while its sizes
// fit in 32 bits; beyond that RF64 (EBU Tech 3306), 80 bytes: "RF64", a RIFF
// size of 0xFFFFFFFF, "WAVE", a 28-byte "ds64" chunk (the 64-bit RIFF size,
// that is the file's size less 8, the 64-bit data size, the sample count in
// blocks and a table length of 0), the "fmt " chunk, and "data" with its
// 32-bit size set to 0xFFFFFFFF. With no trailing bytes, data of an odd
// length is followed by the pad byte that RIFF chunks need, and the sizes
// count it (pad_byte_needed says whether to write one). rf64 asks for the
// RF64 layout whatever the sizes: a header rewritten in place once the
// length is known must keep the length of the one written first.
std::vector<uint8_t> synthesized_wav_header(const noxa_ape::WaveFormat& format, uint64_t data_bytes,
                                            uint64_t trailing_bytes, bool rf64 = false);

// Whether a file of data_bytes of PCM with trailing_bytes behind it needs a
// pad byte behind its data (see synthesized_wav_header).
inline bool pad_byte_needed(uint64_t data_bytes, uint64_t trailing_bytes) {
    return trailing_bytes == 0 && (data_bytes & 1u) != 0;
}

// Whether a stored header (every byte of the WAV file up to its first
// sample) describes data_bytes of PCM followed by trailing_bytes: a RIFF or
// RF64 WAVE header whose chunks lead, one behind the other, to a "data"
// chunk that ends the header; whose data size is data_bytes, or up to a
// block (of block_align bytes) more, when a length that is not a whole
// number of blocks left its odd bytes at the start of the trailing ones; and
// whose RIFF chunk holds the data chunk and ends by the end of the file
// (earlier when bytes were appended behind it). Sizes that wrapped past 4 GiB
// do not describe the audio; RF64 sizes come from its ds64 chunk.
bool stored_header_describes(const std::vector<uint8_t>& header, uint64_t data_bytes, uint64_t trailing_bytes,
                             uint32_t block_align);

}  // namespace noxa_tool
