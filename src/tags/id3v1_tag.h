#pragma once
// The 128-byte ID3v1 tag ("TAG" ...) at the very end of a file, with the
// track number of version 1.1. Its fields are Latin-1 and come out as UTF-8.
#include <string>
#include <utility>
#include <vector>

#include "container/byte_source.h"

namespace noxa_ape {

constexpr int kId3v1Bytes = 128;

struct Id3v1Tag {
    bool present = false;
    // Non-empty fields by name, in tag order: title, artist, album, year,
    // comment, track, genre (the genre's number).
    std::vector<std::pair<std::string, std::string>> fields;
};

Id3v1Tag read_id3v1_tag(ByteSource* source);

}  // namespace noxa_ape
