#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/encode_status.h"

namespace noxa_ape {

// Where an encoder's file goes. Bytes arrive in order through append; once,
// at the end, the front of the file (descriptor, header, seek table) is
// written again through overwrite, because its sizes, frame offsets and
// digest are known only when the last frame is done. A file sink appends and
// then seeks back; a memory sink keeps the bytes.
class EncodedSink {
public:
    virtual ~EncodedSink() = default;
    // False when the bytes could not be written (a full disk, a closed
    // pipe): the encoder stops and reports EncodeStatus::write_failed.
    virtual bool append(const uint8_t* bytes, size_t count) = 0;
    // Writes count bytes at offset, counted from the first byte appended;
    // the range lies within what was appended before.
    virtual bool overwrite(uint64_t offset, const uint8_t* bytes, size_t count) = 0;
};

// The PCM of a file: 8 (unsigned), 16 or 24-bit integer samples, one or two
// channels, any rate from 1 Hz.
struct EncodeFormat {
    int32_t sample_rate = 44100;
    int32_t channels = 2;
    int32_t bits_per_sample = 16;

    int32_t block_align() const { return channels * (bits_per_sample / 8); }
};

struct EncodeSettings {
    EncodeFormat format;
    int32_t level = 2000;  // 1000 … 5000
    // Threads encoding frames; the file is the same byte for byte for any
    // count. 1 encodes on the calling thread.
    int32_t threads = 1;
    // The blocks that write will deliver. -1: not known in advance; the
    // seek table is then reserved for 2^31 bytes of PCM, as real files
    // written from a pipe have it, and a longer input fails with too_long.
    int64_t total_blocks = -1;
    // The WAV file's bytes before its PCM, stored so that decoding restores
    // them. Empty: format flag 0x20, no stored header (decoders synthesize
    // a 44-byte one). At most kMaxStoredBytes.
    std::vector<uint8_t> wav_header;
    // The filters' kernel tier (a KernelTier value), for comparing tiers;
    // -1 for the processor's best. The bytes are the same on every tier.
    int32_t kernel_tier = -1;
};

// The longest stored header and terminating data that encoders accept:
// decoders hold both in memory.
constexpr uint32_t kMaxStoredBytes = 16u << 20;

// The frame length of a level's files; 0 for a level that does not exist.
int32_t blocks_per_frame_of_level(int32_t level);

// Writes one file of the current generation (version 3990) through a sink:
// create, write the PCM in pieces of any whole number of blocks, finish.
// Nothing is written before create succeeds; after a failure the encoder is
// spent and every later call returns the same status. Exceptions never
// leave it (memory exhaustion is out_of_memory).
//
// One encoder is used by one thread at a time; with threads > 1 it runs its
// own workers, which end before finish returns or the encoder is destroyed.
class FileEncoder {
public:
    // Checks the settings (format, level, threads, lengths) and writes the
    // front of the file with placeholder fields. Null, with *status set,
    // when they cannot be encoded or the first write fails.
    static std::unique_ptr<FileEncoder> create(const EncodeSettings& settings, EncodedSink& sink, EncodeStatus* status);

    virtual ~FileEncoder() = default;

    // blocks whole blocks of interleaved PCM in the file's own layout
    // (little-endian, 8-bit samples unsigned), exactly as a WAV file holds
    // it. More blocks in all than settings.total_blocks: too_long.
    virtual EncodeStatus write(const uint8_t* pcm, size_t blocks) = 0;

    // Encodes what remains, appends the terminating bytes (the WAV file's
    // bytes after its PCM) and then the trailer (tags: an APE tag, an ID3v1
    // tag, outside the digest), and completes the front: sizes, seek table
    // and MD5. Fewer blocks than settings.total_blocks: length_mismatch.
    virtual EncodeStatus finish(const uint8_t* terminating, size_t terminating_bytes, const uint8_t* trailer,
                                size_t trailer_bytes) = 0;

    virtual int64_t blocks_written() const = 0;
};

}  // namespace noxa_ape
