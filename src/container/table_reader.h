#pragma once
#include <cstdint>
#include <memory>

#include "container/byte_source.h"

namespace noxa_ape {

// Reads a table of entry_count little-endian entries from the source's
// current position into a freshly allocated array (replacing table).
//
// The count comes from a length field that a damaged file can set to
// anything, so the array is never sized from it alone: when the source knows
// its size, a table that reaches past the end is refused before anything is
// allocated; when it does not, the bytes are read in bounded chunks and the
// storage only grows as data actually arrives, and a table that the source
// cannot fill is refused. Answers false when refused; bytes missing because
// of a read error inside a table that fits stay zero.
bool read_table(ByteSource* source, uint64_t entry_count, std::unique_ptr<uint8_t[]>& table);
bool read_table(ByteSource* source, uint64_t entry_count, std::unique_ptr<uint32_t[]>& table);

}  // namespace noxa_ape
