#include "container/table_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "container/little_endian.h"

namespace noxa_ape {
namespace {

// A table is read with one call whose count is 32-bit; real tables are a
// few kilobytes, so anything of 2 GiB or more can only be a damaged length.
constexpr uint64_t kMaxTableBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr uint32_t kGrowthChunkBytes = 64 * 1024;

// Reads byte_count bytes into storage sized by what arrives; false when the
// source ends first.
bool read_unbounded(ByteSource* source, uint64_t byte_count, std::vector<uint8_t>& bytes) {
    while (bytes.size() < byte_count) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kGrowthChunkBytes, byte_count - bytes.size()));
        size_t old_size = bytes.size();
        bytes.resize(old_size + want);
        uint32_t delivered = 0;
        source->read(bytes.data() + old_size, want, &delivered);
        delivered = std::min(delivered, want);
        bytes.resize(old_size + delivered);
        if (delivered < want) return false;
    }
    return true;
}

// Refuses a table that cannot come from the source at its current position.
bool table_fits(ByteSource* source, uint64_t byte_count) {
    if (byte_count == 0) return true;
    if (byte_count > kMaxTableBytes) return false;
    const int64_t size = source->size();
    if (size <= 0) return true;  // unknown: checked while reading
    const int64_t position = source->position();
    if (position < 0) return false;
    return static_cast<int64_t>(byte_count) <= size - position;
}

template <class Entry>
bool read_entries(ByteSource* source, uint64_t entry_count, std::unique_ptr<Entry[]>& table) {
    uint64_t byte_count = entry_count * sizeof(Entry);
    if (!table_fits(source, byte_count)) return false;
    if (source->size() > 0 || byte_count == 0) {
        table.reset(new Entry[entry_count]());
        // A read that falls short inside a table that fits leaves zeros.
        uint32_t delivered = 0;
        if (byte_count > 0) source->read(table.get(), static_cast<uint32_t>(byte_count), &delivered);
        return true;
    }
    // Size unknown: gather the bytes first so that nothing is allocated
    // beyond what the source delivers.
    std::vector<uint8_t> bytes;
    if (!read_unbounded(source, byte_count, bytes)) return false;
    table.reset(new Entry[entry_count]());
    std::memcpy(table.get(), bytes.data(), bytes.size());
    return true;
}

}  // namespace

bool read_table(ByteSource* source, uint64_t entry_count, std::unique_ptr<uint8_t[]>& table) {
    return read_entries(source, entry_count, table);
}

bool read_table(ByteSource* source, uint64_t entry_count, std::unique_ptr<uint32_t[]>& table) {
    if (!read_entries(source, entry_count, table)) return false;
    // The entries arrived as file bytes; turn each into a host-order value.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table.get());
    for (uint64_t i = 0; i < entry_count; ++i) table[i] = load_u32(bytes + i * 4);
    return true;
}

}  // namespace noxa_ape
