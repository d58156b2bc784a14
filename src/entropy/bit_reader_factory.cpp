#include "container/info_key.h"
#include "entropy/bit_reader.h"
#include "entropy/legacy_bit_reader.h"
#include "entropy/range_bit_reader.h"

namespace noxa_ape {
namespace {

// The compressed data ends where the terminating data begins. An unknown
// size (0 or less) means no limit; so does a terminating length that does
// not fit in the file, which only a damaged header gives.
int64_t compressed_data_end(InfoSource& decoder, ByteSource& source) {
    const int64_t size = source.size();
    if (size <= 0) return size;
    const int64_t end = size - decoder.get_info(TerminatingBytes);
    return end <= 0 ? 0 : end;
}

}  // namespace

std::unique_ptr<BitReader> create_bit_reader(InfoSource& decoder, int32_t version) {
    ByteSource* source = parameter_address<ByteSource>(decoder.get_info(Source));
    if (source == nullptr) return nullptr;
    const int64_t data_end = compressed_data_end(decoder, *source);

    std::unique_ptr<BitReader> reader;
    if (version <= 3899) {
        reader = std::make_unique<LegacyBitReader>(decoder, version, data_end);
    } else {
        reader = std::make_unique<RangeBitReader>(source, version, data_end);
    }
    // A reader whose buffer could not be had is never handed out.
    if (!reader->has_buffer()) return nullptr;
    return reader;
}

}  // namespace noxa_ape
