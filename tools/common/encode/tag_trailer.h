#pragma once
// The tags an encoded file carries behind its audio: the input's own (a
// FLAC file's comments and pictures, a file of this format's tags as they
// are), changed by the ones given on the command line, as an APEv2 tag that
// `info` lists and `cue` and `split` read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/pcm_input.h"
#include "tags/ape_tag_builder.h"

namespace noxa_tool {

// The command line's tag options, in order.
struct TagOptions {
    std::vector<std::string> texts;  // --tag KEY=VALUE
    std::vector<std::string> files;  // --tag-file KEY=PATH
    std::string cue_sheet;           // --cue SHEET: a path, or empty
};

// One change to the input's items: the item of entry.key replaced, or
// removed when value is absent (--tag KEY= with nothing behind the =).
struct TagEdit {
    std::string key;
    std::optional<noxa_ape::ApeTagEntry> value;
};

// The changes the options ask for, with the files they name read: a text
// given for a key again adds to its list; a file becomes a binary item (in
// the layout of a cover picture, its name then its bytes, for a "Cover Art"
// key); the cue sheet becomes the text item Cuesheet (converted to UTF-8
// when written in the Windows code page, as old cue sheets are). False with
// *error set for an option that does not parse, a bad key or a file that
// cannot be read.
bool read_tag_edits(const TagOptions& options, std::vector<TagEdit>* edits, std::string* error);

// The bytes behind the terminating data for an input: its tags carried as
// they are when there is nothing to change, else an APE tag of its items
// with the edits made (and its ID3v1 tag behind). False with *error set
// when the tag cannot be built; *notice says what was dropped, if anything.
bool build_trailer(const InputLayout& input, const std::vector<TagEdit>& edits, std::vector<uint8_t>* trailer,
                   std::string* error, std::string* notice);

}  // namespace noxa_tool
