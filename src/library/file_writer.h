#pragma once
// The writer behind the C interface's noxa_ape_writer: the settings of the
// file to come, its output, and the encoder, started by the first block (or
// by finish, for a file of none) once the stored header and length can no
// longer change. PCM in the int32 and float layouts is packed on the way in,
// in pieces. Every member that can fail returns a public result code; a
// failure of the encoder or the output spends the writer and abandons its
// file.
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/file_encoder.h"
#include "library/pcm_layout.h"
#include "library/tag_set.h"
#include "library/writer_output.h"
#include "noxa_ape/noxa_ape_file.h"

struct noxa_ape_writer {
public:
    static int create(const noxa_ape::EncodeFormat& format, int32_t level, int32_t threads,
                      std::unique_ptr<noxa_ape_writer>* writer);

    int set_wav_header(const uint8_t* bytes, uint32_t size);
    int set_terminating_bytes(const uint8_t* bytes, uint32_t size);
    int set_total_blocks(int64_t blocks);
    int set_tags(const noxa_ape_tags* tags);

    // OK when an output may be opened now: SPENT, or ORDER when one is.
    int can_open() const;
    int open(std::unique_ptr<noxa_ape::WriterOutput> output);

    uint32_t block_bytes(noxa_ape::PcmLayout layout) const;
    int write(const void* pcm, uint32_t blocks, noxa_ape::PcmLayout layout);
    int finish();
    int64_t blocks_written() const { return encoder_ ? encoder_->blocks_written() : written_; }

private:
    noxa_ape_writer() = default;
    template <class Body>
    int spent_unless_done(Body body);
    int write_blocks(const void* pcm, uint32_t blocks, noxa_ape::PcmLayout layout);
    int complete();
    // The stored header and length are settled from here on.
    bool started() const { return encoder_ != nullptr; }
    int start();
    int encode_packed(const uint8_t* pcm, size_t blocks);
    // Ends the encoder (and its workers), keeping the count it reached.
    void release_encoder();
    // Releases the encoder and abandons the file; code is handed back.
    int spend(int code);

    noxa_ape::EncodeSettings settings_;
    std::vector<uint8_t> terminating_;
    std::vector<uint8_t> tag_;
    std::unique_ptr<noxa_ape::WriterOutput> output_;
    std::unique_ptr<noxa_ape::FileEncoder> encoder_;
    std::vector<uint8_t> scratch_;  // packed blocks of the other layouts
    int64_t written_ = 0;           // blocks written, once the encoder is gone
    bool spent_ = false;
};
