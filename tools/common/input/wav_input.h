#pragma once
// The WAV input of the encoder: RIFF or RF64 WAVE files of 8, 16 or 24-bit
// integer PCM in one or two channels, with a plain or an extensible format
// chunk. Every byte in front of the PCM becomes the stored header and every
// byte behind it the terminating data, so that decoding the file gives the
// WAV file back byte for byte.
//
// A data chunk whose length is not a whole number of blocks is encoded to
// its last whole block; its odd bytes lead the terminating data, where
// decoding finds them again.
//
// A WAV stream that could not know its length (a writer into a pipe) leaves
// its sizes "unknown": a data size of 0xFFFFFFFF, or 0 with a RIFF size of 0
// or 0xFFFFFFFF (in RF64, the same of the ds64 sizes). Its PCM then runs to
// the end of the file, and the header is stored with the sizes the stream
// turned out to have, so that decoding gives back a valid WAV file: the
// input as its writer would have written it had it known its length. A RIFF
// stream too long for 32-bit sizes is stored without its header; decoding
// then writes an RF64 one.
#include <memory>
#include <string>

#include "container/byte_source.h"
#include "input/pcm_input.h"
#include "riff_layout.h"

namespace noxa_tool {

// Opens the WAV file behind source (whose size must be known); null with
// *error set when the encoder cannot take it.
std::unique_ptr<PcmInput> open_wav_input(std::unique_ptr<noxa_ape::ByteSource> source, std::string* error);

// The PCM format of the format chunk the walk found; empty, or why the
// encoder cannot take it (floating point, 32 bits, more channels, a
// compressed format, a block align that does not fit).
std::string read_wave_format(noxa_ape::ByteSource* source, const RiffLayout& layout, noxa_ape::EncodeFormat* format);

}  // namespace noxa_tool
