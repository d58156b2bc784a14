#pragma once
#include <cstdint>

#include "container/byte_source.h"

namespace noxa_ape {

// Junk in front of the magic that is still searched, counted from the end of
// a leading ID3v2 tag (or from 0 without one).
constexpr int64_t kMaxJunkBytes = 0x100000;

// The magic "MAC " read as a little-endian word.
constexpr uint32_t kStreamMagic = 0x2043414D;

// Finds where the stream's magic "MAC " begins, stepping over one leading
// ID3v2 tag (and its zero padding) and up to kMaxJunkBytes bytes of junk.
// Answers the magic's offset, or -1. On success the source is left at the
// magic when leave_at_magic is set, else back where it was on entry; when no
// magic is found it is back where it was on entry too, except when the
// first four bytes behind the tag could not be read at all.
int32_t locate_stream(ByteSource* source, bool leave_at_magic);

}  // namespace noxa_ape
