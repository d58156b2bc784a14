#pragma once
// Helpers of the writer's tests: writers held by RAII, an output in memory
// through the callbacks (with short writes and faults at a chosen byte),
// PCM in each layout, and whole files written through the C interface or by
// the core encoder directly, for comparison.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixture/pcm.h"
#include "noxa_ape/noxa_ape_file.h"

namespace noxa_test {

struct WriterDeleter {
    void operator()(noxa_ape_writer* writer) const { noxa_ape_writer_destroy(writer); }
};
using Writer = std::unique_ptr<noxa_ape_writer, WriterDeleter>;

struct TagsDeleter {
    void operator()(noxa_ape_tags* tags) const { noxa_ape_tags_destroy(tags); }
};
using Tags = std::unique_ptr<noxa_ape_tags, TagsDeleter>;

// The file as the output callbacks receive it. Each write takes at most
// `step` bytes; the bytes before fail_at (an offset) go in, and a write
// from there on fails, and so do seeks with fail_seeks. appended keeps the bytes as
// they were at the first seek: the file before its front was rewritten.
struct MemoryOutput {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> appended;
    uint64_t position = 0;
    int32_t step = INT32_MAX;
    int64_t fail_at = -1;
    bool fail_seeks = false;
    int32_t seeks = 0;
};
extern const noxa_ape_output_io kMemoryOutputIo;

// What a test writes: PCM in one layout, in pieces, with the settings the
// writer takes.
struct WriteJob {
    int32_t level = 1000;
    int32_t threads = 1;
    int layout = NOXA_APE_PCM_PACKED;
    uint32_t piece = 3001;  // blocks per write: not a divisor of a frame
    bool announce = true;   // the length, before the first block
    std::vector<uint8_t> wav_header;
    std::vector<uint8_t> terminating;
    const noxa_ape_tags* tags = nullptr;
};

// The samples of pcm in layout, as a caller would hand them in: the packed
// bytes, int32_t values or floats of value / 2^(bits - 1).
std::vector<uint8_t> pcm_in_layout(const noxa_fixture::Pcm& pcm, int layout);

// A writer of pcm's format with the job's settings; fails the test when
// any is refused.
Writer configured_writer(const noxa_fixture::Pcm& pcm, const WriteJob& job);
// Writes all of pcm in the job's pieces and finishes: the first result
// that is not OK, or OK.
int write_and_finish(noxa_ape_writer* writer, const noxa_fixture::Pcm& pcm, const WriteJob& job);

// The file the C interface writes through callbacks; fails the test on
// any error.
std::vector<uint8_t> written_through_callbacks(const noxa_fixture::Pcm& pcm, const WriteJob& job,
                                               MemoryOutput* output = nullptr);
// The file the core encoder writes for the same PCM and settings, on one
// thread, the tag laid out by the core's builder from the same items.
std::vector<uint8_t> written_by_core(const noxa_fixture::Pcm& pcm, const WriteJob& job);

// The information of a written file; fails the test when it does not open.
noxa_ape_info info_of(const std::vector<uint8_t>& file);

}  // namespace noxa_test
