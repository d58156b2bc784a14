#pragma once
// The tags of a file as info lists them: the APE tag's items and the ID3v1
// fields, as plain lines or as members of the JSON object.
#include <string>

#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"

namespace noxa_tool {

// Lines for the plain output; nothing for a file without tags.
std::string tag_lines(const noxa_ape::ApeTag& ape, const noxa_ape::Id3v1Tag& id3v1);

// `, "ape_tag": ..., "id3v1_tag": ...` to append to the JSON object, each
// null when the file has no such tag.
std::string tag_json_members(const noxa_ape::ApeTag& ape, const noxa_ape::Id3v1Tag& id3v1);

}  // namespace noxa_tool
