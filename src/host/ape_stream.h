#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "container/byte_source.h"
#include "decode/ape_decoder.h"
#include "host/host_api.h"

namespace noxa_ape {

// Creation flags of the host that the stream layer reads or sets.
enum StreamFlag : uint32_t {
    kStream8Bit = 0x1,
    kStreamFloat = 0x100,
    kStreamFlagsKept = 0x3F24019C,  // caller flags passed on to the host stream
};

// The stream type of Monkey's Audio streams, in the plugin record and the
// stream information.
constexpr uint32_t kApeStreamType = 0x10700;

// Blocks decoded per refill of the conversion buffer.
constexpr int32_t kBufferBlocks = 1024;

// The callback table handed to the host with every stream; its layout is the
// host's: the flags word, then one address per entry in the platform's C
// layout (120 bytes with 8-byte addresses, the flags word padded to 8; 60
// bytes with 4-byte addresses). The padding of the constant table is zero.
struct StreamCallbacks {
    uint32_t flags;
    void (*free_stream)(void* user);
    uint64_t (*stream_length)(void* user, uint32_t mode);
    void* unused_24;
    void* unused_32;
    void (*stream_info)(void* user, void* info);
    int32_t (*can_set_position)(void* user, uint64_t position, uint32_t mode);
    uint64_t (*set_position)(void* user, uint64_t position, uint32_t mode);
    void* unused_64[7];
};
static_assert(sizeof(StreamCallbacks) == 15 * sizeof(void*), "the flags word and 14 address slots");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(StreamCallbacks, free_stream) == 8 && offsetof(StreamCallbacks, stream_length) == 16 &&
                   offsetof(StreamCallbacks, stream_info) == 40 && offsetof(StreamCallbacks, can_set_position) == 48 &&
                   offsetof(StreamCallbacks, set_position) == 56 && offsetof(StreamCallbacks, unused_64) == 64 &&
                   sizeof(StreamCallbacks) == 120),
              "the host's offsets of the 64-bit callback table");

// Per-stream state, the user value of every callback.
struct ApeStream {
    const HostApi* host = nullptr;
    uint32_t handle = 0;
    uint32_t flags = 0;
    HostFile file = nullptr;
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<ApeDecoder> decoder;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t read_offset = 0;
    uint32_t fill = 0;
    int32_t bytes_per_sample = 0;
    int32_t channels = 0;
    uint64_t length = 0;
};

// Builds the decoder for a source; the stream layer uses open_decoder, tests
// may substitute their own.
using DecoderOpener = std::unique_ptr<ApeDecoder> (*)(ByteSource* source, void* context);

// Turns an open host file into a host stream: 0 with the host's error set on
// failure. The file stays the caller's on failure and is handed to the stream
// on success.
uint32_t create_ape_stream(const HostApi& host, HostFile file, uint32_t flags, DecoderOpener opener, void* context);

// The table registered with every stream.
const StreamCallbacks& stream_callbacks();

// The host's sample callback of every stream.
uint32_t sample_callback(uint32_t handle, void* destination, uint32_t length, void* user);

}  // namespace noxa_ape
