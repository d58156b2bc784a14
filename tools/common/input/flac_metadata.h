#pragma once
// What a FLAC file says besides its audio, in the terms of this format: its
// Vorbis comments and pictures as APE tag items, and the WAV chunks that
// `flac --keep-foreign-metadata` kept (APPLICATION blocks "riff", one chunk
// each: the RIFF head, every chunk in file order, the data chunk's head
// alone where the audio went) as the stored header and terminating data.
// Nothing here needs libFLAC, so the rules are tested on every build.
#include <cstdint>
#include <string>
#include <vector>

#include "encode/file_encoder.h"
#include "tags/ape_tag_builder.h"

namespace noxa_tool {

// Gathers the items in the order their keys first appear.
class FlacTagCollector {
public:
    // A comment "NAME=value". The common names take the keys APE tags use
    // (TITLE becomes Title, DATE Year, TRACKNUMBER Track, CUESHEET Cuesheet,
    // ...); others keep their own. A name given again adds a value to the
    // item's list. A comment that cannot be an item is skipped and noted.
    void add_comment(const std::string& comment);
    // A picture of FLAC's picture type (3 the front cover, 4 the back):
    // those two become "Cover Art (Front)" and "Cover Art (Back)", the first
    // of each type only; others are skipped.
    void add_picture(uint32_t type, const std::string& mime_type, const std::vector<uint8_t>& data);

    const std::vector<noxa_ape::ApeTagEntry>& entries() const { return entries_; }
    // What was skipped, for one line to the user; empty when nothing was.
    const std::string& skipped() const { return skipped_; }

private:
    void note_skipped(const std::string& what);

    std::vector<noxa_ape::ApeTagEntry> entries_;
    std::string skipped_;
};

// The APE key of a Vorbis comment name (case ignored): "Title" for TITLE
// and so on, the name itself for others.
std::string ape_key_of_comment(const std::string& name);

struct ForeignWave {
    std::vector<uint8_t> header;       // every byte up to the first sample
    std::vector<uint8_t> terminating;  // every byte behind the last
    // Why the blocks cannot be stored with this audio; empty when they can.
    std::string problem;
};

// The WAV file's own bytes around its PCM, from the bodies of the "riff"
// APPLICATION blocks in order (without the block's 4-byte id), checked
// against the audio: a RIFF or RF64 WAVE head, a format chunk of this
// format, and a data chunk of pcm_bytes.
ForeignWave assemble_foreign_wave(const std::vector<std::vector<uint8_t>>& blocks, const noxa_ape::EncodeFormat& format,
                                  uint64_t pcm_bytes);

}  // namespace noxa_tool
