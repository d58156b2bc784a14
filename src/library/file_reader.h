#pragma once
// The reader behind the C interface's noxa_ape_reader: one open file, its
// information and tags read once, its blocks decoded on demand in any of
// the three layouts, frame-exact seeks, and whole-file verification.
// Every member that can fail returns a public result code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "decode/frame_cursor.h"
#include "decode/sequential_block_reader.h"
#include "library/pcm_layout.h"
#include "library/tag_set.h"
#include "noxa_ape/noxa_ape_file.h"
#include "tags/trailing_data.h"

struct noxa_ape_reader {
public:
    // Opens through opener, which gives a new source over the same bytes at
    // every call, from any thread.
    static int open(noxa_ape::SourceOpener opener, std::unique_ptr<noxa_ape_reader>* reader);

    const noxa_ape_info& info() const { return info_; }
    const std::vector<uint8_t>& wav_header() const { return wav_header_; }
    int terminating_bytes(uint64_t offset, void* buffer, uint32_t count, uint32_t* copied);

    uint32_t block_bytes(noxa_ape::PcmLayout layout) const;
    int read(void* buffer, uint32_t blocks, noxa_ape::PcmLayout layout, uint32_t* blocks_read);
    int32_t damaged_frame() const { return damaged_frame_; }
    int seek(int64_t block);
    int64_t tell() const { return position_; }

    int verify(int32_t threads, noxa_ape_verify_result* result);

    int tag_state() const { return tag_state_; }
    const noxa_ape_tags& tags() const { return tags_; }
    bool has_id3v1() const { return has_id3v1_; }
    const noxa_ape_id3v1& id3v1() const { return id3v1_; }

private:
    noxa_ape_reader() = default;
    int open_parts();
    void read_tags();
    // Reads packed blocks of one frame at most; DAMAGED when they belong to a
    // damaged frame.
    int read_packed(uint8_t* out, uint32_t blocks, uint32_t* got);

    noxa_ape::SourceOpener opener_;
    std::unique_ptr<noxa_ape::ByteSource> meta_source_;  // for the information, tags and trailing bytes
    std::unique_ptr<noxa_ape::FileInfo> meta_;
    std::unique_ptr<noxa_ape::SeekableBlockReader> blocks_;
    noxa_ape_info info_{};
    std::vector<uint8_t> wav_header_;
    noxa_ape::TrailingData trailing_;
    int64_t position_ = 0;
    int32_t damaged_frame_ = -1;
    std::vector<uint8_t> scratch_;  // packed blocks for the other layouts
    std::vector<int32_t> verified_damage_;

    int tag_state_ = NOXA_APE_TAG_NONE;
    noxa_ape_tags tags_;
    bool has_id3v1_ = false;
    std::vector<std::string> id3v1_fields_;  // title, artist, album, year, comment
    noxa_ape_id3v1 id3v1_{};
};
