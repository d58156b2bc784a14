/*
 * Encodes PCM into a FLAC file held in memory, using libFLAC's stream encoder and callbacks that
 * write to a growing buffer with a movable position. The build step unpacks the samples to 32-bit
 * integers, makes the metadata objects, runs the encoder and then frees both. Whether the seek and
 * tell callbacks are passed decides if libFLAC can go back and fill in STREAMINFO; without them
 * the sample count stays 0, as in a stream written to a pipe. Everything depends on NOXA_HAVE_FLAC
 * and compiles to nothing without it.
 */
#if NOXA_HAVE_FLAC
#include "flac_file_builder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstring>

namespace noxa_tool_test {
namespace {

struct Written {
    std::vector<uint8_t> bytes;
    // Where the next write goes, which is not always the end: libFLAC seeks back to fill in
    // STREAMINFO.
    size_t at = 0;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* client) {
    auto* out = static_cast<Written*>(client);
    // Grows only when the write passes the end. Writing 34 bytes at offset 8 of a longer buffer
    // replaces them in place.
    if (out->at + bytes > out->bytes.size()) out->bytes.resize(out->at + bytes);
    std::memcpy(out->bytes.data() + out->at, buffer, bytes);
    out->at += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    static_cast<Written*>(client)->at = static_cast<size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_at(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Written*>(client)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The caller owns the returned objects. The true passed to each libFLAC setter makes it copy the
// data, so the temporary vectors here may go.
std::vector<FLAC__StreamMetadata*> metadata_of(const FlacFile& file) {
    std::vector<FLAC__StreamMetadata*> blocks;
    if (!file.comments.empty()) {
        FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const std::string& comment : file.comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = static_cast<FLAC__uint32>(comment.size());
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(comment.c_str()));
            FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, true);
        }
        blocks.push_back(comments);
    }
    for (const FlacPicture& picture : file.pictures) {
        FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
        block->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(picture.type);
        FLAC__metadata_object_picture_set_mime_type(block, const_cast<char*>(picture.mime_type.c_str()), true);
        std::vector<uint8_t> data = picture.data;
        FLAC__metadata_object_picture_set_data(block, data.data(), static_cast<FLAC__uint32>(data.size()), true);
        blocks.push_back(block);
    }
    for (const std::vector<uint8_t>& body : file.riff_blocks) {
        FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
        std::memcpy(block->data.application.id, "riff", 4);
        std::vector<uint8_t> data = body;
        FLAC__metadata_object_application_set_data(block, data.data(), static_cast<uint32_t>(data.size()), true);
        blocks.push_back(block);
    }
    return blocks;
}

}  // namespace

// With bits left at 0 the samples keep their depth. A smaller value stores them shallower, which
// is how a test gets a 20-bit stream from 24-bit PCM.
std::vector<uint8_t> FlacFile::build(const noxa_fixture::Pcm& pcm, int32_t bits) const {
    const int32_t width = pcm.bits_per_sample / 8;
    const int32_t stored_bits = bits != 0 ? bits : pcm.bits_per_sample;
    std::vector<FLAC__int32> samples(pcm.bytes.size() / size_t(width));
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t value = 0;
        for (int32_t b = 0; b < width; ++b) value |= uint32_t(pcm.bytes[i * size_t(width) + size_t(b)]) << (8 * b);
        const int32_t shift = 32 - 8 * width;
        // 8-bit samples are unsigned, so 128 becomes 0. Wider ones are moved to the top of 32 bits
        // and back to extend the sign: 0xFFFFFF shifted by 8 each way gives -1.
        int32_t sample = width == 1 ? int32_t(value) - 128 : int32_t(value << shift) >> shift;
        // Going from 24 to 20 bits drops the lowest 4; at equal depths the shift is 0.
        samples[i] = sample >> (pcm.bits_per_sample - stored_bits);
    }
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    std::vector<FLAC__StreamMetadata*> blocks = metadata_of(*this);
    FLAC__stream_encoder_set_channels(encoder, uint32_t(pcm.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, uint32_t(stored_bits));
    FLAC__stream_encoder_set_sample_rate(encoder, uint32_t(pcm.sample_rate));
    FLAC__stream_encoder_set_compression_level(encoder, 0);
    FLAC__stream_encoder_set_blocksize(encoder, 1152);
    if (!blocks.empty()) FLAC__stream_encoder_set_metadata(encoder, blocks.data(), uint32_t(blocks.size()));
    Written out;
    bool ok = FLAC__stream_encoder_init_stream(encoder, write_bytes, total_known ? seek_to : nullptr,
                                               total_known ? tell_at : nullptr, nullptr,
                                               &out) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), uint32_t(pcm.blocks()));
    // Finish stands first so that it runs even after a failure. It also writes the last frame and
    // STREAMINFO, so out is complete only after it.
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    // The encoder keeps pointers to these objects, not copies, so they are freed only once it has
    // finished.
    for (FLAC__StreamMetadata* block : blocks) FLAC__metadata_object_delete(block);
    return ok ? out.bytes : std::vector<uint8_t>();
}

}  // namespace noxa_tool_test
#endif
