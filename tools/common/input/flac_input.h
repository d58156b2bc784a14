#pragma once
// The FLAC input of the encoder, through libFLAC: the PCM of a FLAC stream
// of 8, 16 or 24-bit samples in one or two channels, its comments and
// pictures as tag items, and the WAV file's own chunks where the FLAC file
// kept them (see flac_metadata.h). A frame that fails its check, or audio
// that does not match the stream's MD5, is a read error: a damaged input is
// not encoded into a file that looks sound.
//
// libFLAC is a dependency of the tools alone; a build without it has this
// function answer that FLAC input is not built in.
#include <memory>
#include <string>

#include "container/byte_source.h"
#include "input/pcm_input.h"

namespace noxa_tool {

// Whether this build reads FLAC.
bool flac_input_built();

// Opens the FLAC stream behind source (which may begin with an ID3v2 tag);
// null with *error set.
std::unique_ptr<PcmInput> open_flac_input(std::unique_ptr<noxa_ape::ByteSource> source, std::string* error);

}  // namespace noxa_tool
