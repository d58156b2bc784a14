/*
 * Builds the inputs that the library's tests share and drains readers for them. A test typically
 * writes a file in memory with small_file, opens it with open_memory or through a scratch file on
 * disk, and compares what read_to_end collects with the PCM kept beside the file. The bytes given
 * to open_memory are not owned by the returned Reader, so they have to stay alive as long as it
 * does.
 */
#include "library/library_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fixture/signals.h"
#include "support/corpus.h"

namespace noxa_test {

Reader open_memory(const std::vector<uint8_t>& bytes) {
    noxa_ape_reader* reader = nullptr;
    const int code = noxa_ape_reader_open_memory(bytes.data(), bytes.size(), &reader);
    EXPECT_EQ(code, NOXA_APE_OK) << noxa_ape_error_text(code);
    return Reader(reader);
}

noxa_fixture::WrittenFile small_file(int32_t version, int32_t channels, int32_t bits, int32_t blocks) {
    noxa_fixture::FileOptions options;
    options.version = version;
    if (version >= 3980) options.blocks_per_frame = 8192;
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, channels, bits, 44100,
                                                                blocks, 7);
    return noxa_fixture::write_file(pcm, options);
}

// A damaged read still delivers blocks, so they are appended and the loop goes on; only another
// code or an empty successful read ends it.
WholeRead read_to_end(noxa_ape_reader* reader, int layout, uint32_t piece) {
    WholeRead whole;
    const uint32_t align = noxa_ape_reader_block_bytes(reader, layout);
    std::vector<uint8_t> buffer(size_t{piece} * align);
    for (;;) {
        uint32_t got = 0;
        whole.last_code = noxa_ape_reader_read(reader, buffer.data(), piece, layout, &got);
        whole.bytes.insert(whole.bytes.end(), buffer.begin(), buffer.begin() + size_t{got} * align);
        if (whole.last_code == NOXA_APE_DAMAGED) {
            const int32_t frame = noxa_ape_reader_damaged_frame(reader);
            // Several pieces can fall in one damaged frame, as when a frame of 8192 blocks is read
            // 4096 at a time, so a repeat of the last number is dropped.
            if (whole.damaged_frames.empty() || whole.damaged_frames.back() != frame) {
                whole.damaged_frames.push_back(frame);
            }
            continue;
        }
        if (whole.last_code != NOXA_APE_OK || got == 0) break;
    }
    return whole;
}

ScratchFolder::ScratchFolder() {
    char name[] = "/tmp/noxa-library-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why name is a writable array and is
    // copied only afterwards.
    EXPECT_NE(mkdtemp(name), nullptr);
    folder_ = name;
}

ScratchFolder::~ScratchFolder() {
    // rmdir removes only an empty folder, so the files go first.
    for (const std::string& name : names()) (void)std::remove(path(name).c_str());
    (void)rmdir(folder_.c_str());
}

std::vector<std::string> ScratchFolder::names() const { return names_in(folder_); }

void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

// path_ is computed from folder_, so folder_ has to be declared before it.
ScratchFile::ScratchFile(const std::vector<uint8_t>& bytes) : path_(folder_.path("file.ape")) {
    put_file(path_, bytes);
}

}  // namespace noxa_test
