#include "host/ape_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "container/info_key.h"
#include "host/host_file_source.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kStreamEnded = 0x80000000u;
constexpr uint64_t kAllBits = std::numeric_limits<uint64_t>::max();
// More channels than any encoder writes; it also bounds the conversion
// buffer of a hostile header to a few hundred kilobytes.
constexpr int64_t kMaxChannels = 32;

// Bytes of one delivered sample: float, 8-bit or 16-bit.
uint32_t output_sample_size(uint32_t flags) {
    if (flags & kStreamFloat) return 4;
    if (flags & kStream8Bit) return 1;
    return 2;
}

uint32_t refuse(const HostApi& host) {
    host.set_error(UnsupportedFile);
    return 0;
}

// Decodes the next blocks into the conversion buffer; false at the end.
bool refill(ApeStream& stream) {
    stream.read_offset = 0;
    stream.fill = 0;
    if (!stream.buffer || !stream.decoder) return false;
    int32_t blocks = 0;
    try {
        stream.decoder->get_data(stream.buffer.get(), kBufferBlocks, &blocks);
    } catch (...) {
        // Whatever the decoder reported before it failed still counts.
    }
    if (blocks <= 0) return false;
    blocks = std::min(blocks, kBufferBlocks);
    stream.fill = static_cast<uint32_t>(blocks) * static_cast<uint32_t>(stream.channels) *
                  static_cast<uint32_t>(stream.bytes_per_sample);
    return true;
}

// Moves converted samples from the buffer to out; returns the bytes written,
// 0 when the space left cannot hold one output sample.
uint32_t deliver(ApeStream& stream, uint8_t* out, uint32_t space) {
    const uint8_t* in = stream.buffer.get() + stream.read_offset;
    const uint32_t buffered = stream.fill - stream.read_offset;
    const uint32_t width = static_cast<uint32_t>(stream.bytes_per_sample);
    if (stream.flags & kStreamFloat) {
        const uint32_t n = std::min(space / 4, buffered / width);
        if (n) stream.host->int_to_float(in, out, n, width);
        stream.read_offset += n * width;
        return n * 4;
    }
    if (width == 3) {
        // 24-bit samples go out as their upper 16 bits, sign included.
        const uint32_t n = std::min(space / 2, buffered / 3);
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = in[3 * i + 1];
            out[2 * i + 1] = in[3 * i + 2];
        }
        stream.read_offset += n * 3;
        return n * 2;
    }
    const uint32_t n = std::min(space, buffered);
    std::memcpy(out, in, n);
    stream.read_offset += n;
    return n;
}

void free_stream(void* user) {
    // Members go in reverse order: buffer, then the decoder, then the source
    // it borrows. The host file is the host's.
    delete static_cast<ApeStream*>(user);
}

uint64_t stream_length(void* user, uint32_t mode) {
    auto* stream = static_cast<ApeStream*>(user);
    if (!stream) return kAllBits;
    if (mode != 0) {
        stream->host->set_error(UnsupportedMode);
        return kAllBits;
    }
    stream->host->set_error(NoError);
    return stream->length;
}

void put_uint32(void* record, size_t offset, uint32_t value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

uint32_t get_uint32(const void* record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

void stream_info(void* user, void* info) {
    auto* stream = static_cast<ApeStream*>(user);
    if (!stream || !info) return;
    try {
        const uint32_t flags = get_uint32(info, 8) | (stream->host->file_flags(stream->file) & kFileReportedFlag);
        put_uint32(info, 8, flags);
        put_uint32(info, 12, kApeStreamType);
        put_uint32(info, 16, static_cast<uint32_t>(stream->decoder->get_info(BitsPerSample)));
    } catch (...) {
    }
}

int32_t can_set_position(void* user, uint64_t position, uint32_t mode) {
    auto* stream = static_cast<ApeStream*>(user);
    if (!stream) return 0;
    if ((mode & 0xFF) != 0) {
        stream->host->set_error(UnsupportedMode);
        return 0;
    }
    stream->host->set_error(NoError);
    if (position < stream->length) return 1;
    stream->host->set_error(BadPosition);
    return 0;
}

uint64_t set_position(void* user, uint64_t position, uint32_t /*mode*/) {
    auto* stream = static_cast<ApeStream*>(user);
    if (!stream) return kAllBits;
    stream->read_offset = 0;
    stream->fill = 0;
    const uint64_t channels = static_cast<uint64_t>(stream->channels);
    int32_t result = -1;
    if (stream->decoder && channels != 0) {
        const uint64_t block = position / channels / output_sample_size(stream->flags);
        try {
            result = stream->decoder->seek(static_cast<int32_t>(static_cast<uint32_t>(block)));
        } catch (...) {
            result = -1;
        }
    }
    if (result != 0) {
        stream->host->set_error(BadPosition);
        return kAllBits;
    }
    return position;
}

const StreamCallbacks kCallbacks = {
    0, &free_stream, &stream_length, nullptr, nullptr, &stream_info, &can_set_position, &set_position, {},
};

// The part of stream creation that can throw; the caller turns any exception
// into a refusal.
uint32_t create_checked(const HostApi& host, HostFile file, uint32_t flags, DecoderOpener opener, void* context) {
    if (host.file_flags(file) & kFileBuffered) return refuse(host);
    char magic[4] = {};
    if (host.file_read(file, magic, 4) != 4 || std::memcmp(magic, "MAC ", 4) != 0) return refuse(host);

    auto stream = std::make_unique<ApeStream>();
    stream->host = &host;
    stream->file = file;
    stream->source = std::make_unique<HostFileSource>(host, file);
    stream->decoder = opener(stream->source.get(), context);
    if (!stream->decoder) return refuse(host);

    ApeDecoder& decoder = *stream->decoder;
    const int64_t bytes_per_sample = decoder.get_info(BytesPerSample);
    const int64_t channels = decoder.get_info(Channels);
    const int64_t block_align = decoder.get_info(BlockAlign);
    const int64_t sample_rate = decoder.get_info(SampleRate);
    const int64_t total_blocks = std::max<int64_t>(decoder.get_info(DecoderTotalBlocks), 0);
    // The conversion below assumes whole blocks of channels x sample bytes;
    // anything else would let the decoder write past the buffer.
    if (bytes_per_sample < 1 || bytes_per_sample > 4 || channels < 1 || channels > kMaxChannels ||
        block_align != channels * bytes_per_sample || sample_rate < 0 ||
        sample_rate > std::numeric_limits<uint32_t>::max()) {
        return refuse(host);
    }
    stream->bytes_per_sample = static_cast<int32_t>(bytes_per_sample);
    stream->channels = static_cast<int32_t>(channels);

    uint32_t stream_flags = flags & kStreamFlagsKept;
    if (!(flags & kStreamFloat)) {
        if (bytes_per_sample == 1) stream_flags |= kStream8Bit;
        if (bytes_per_sample > 3) return refuse(host);
    }

    const uint32_t handle = host.create_stream(static_cast<uint32_t>(sample_rate), static_cast<uint32_t>(channels),
                                               stream_flags, &sample_callback, stream.get(), &kCallbacks);
    if (handle == 0) return 0;

    // From here on the host owns the record and frees it through free_stream.
    ApeStream* owned = stream.release();
    owned->handle = handle;
    // The host cannot take the stream back, so a buffer that cannot be had
    // leaves a stream that ends at once.
    owned->buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(block_align) * kBufferBlocks]);
    owned->length = static_cast<uint64_t>(total_blocks) * static_cast<uint64_t>(channels) *
                    output_sample_size(stream_flags);
    owned->flags = stream_flags;
    host.file_attach(file, handle);
    host.set_error(NoError);
    return handle;
}

}  // namespace

const StreamCallbacks& stream_callbacks() { return kCallbacks; }

uint32_t create_ape_stream(const HostApi& host, HostFile file, uint32_t flags, DecoderOpener opener, void* context) {
    if (!file || !opener) return refuse(host);
    try {
        return create_checked(host, file, flags, opener, context);
    } catch (...) {
        return refuse(host);
    }
}

uint32_t sample_callback(uint32_t /*handle*/, void* destination, uint32_t length, void* user) {
    auto* stream = static_cast<ApeStream*>(user);
    if (!stream || (!destination && length != 0)) return kStreamEnded;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    try {
        while (done < length) {
            if (stream->read_offset == stream->fill && !refill(*stream)) return done | kStreamEnded;
            const uint32_t written = deliver(*stream, out + done, length - done);
            // A remainder smaller than one output sample cannot be filled.
            if (written == 0) break;
            done += written;
        }
    } catch (...) {
        return done | kStreamEnded;
    }
    return done;
}

}  // namespace noxa_ape
