/*
 * Runs the same PCM through two encoding routes so that tests can compare the files byte for byte.
 * One route configures a writer of the C interface, opens it on callbacks that store into a
 * MemoryOutput, feeds it the samples piece by piece in the job's layout and finishes it. The other
 * hands the packed bytes straight to the core encoder and a memory sink. The MemoryOutput is the
 * state both callbacks share: its position, its bytes and its fault settings decide what each call
 * does.
 */
#include "library/writer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "encode/file_encoder.h"
#include "encode/memory_sink.h"
#include "library/library_support.h"
#include "tags/ape_tag_builder.h"

namespace noxa_test {
namespace {

int32_t output_write(void* user, const void* bytes, int32_t count) {
    auto* output = static_cast<MemoryOutput*>(user);
    int32_t n = std::min(count, output->step);
    // A negative fail_at means no fault. With fail_at 10, position 8 and count 5, room is 2, so
    // two bytes go in and 2 is returned; the next call finds room 0 and fails.
    if (output->fail_at >= 0) {
        // Bytes up to fail_at go in, as on a disk that fills there.
        const auto room = static_cast<int64_t>(output->fail_at) - static_cast<int64_t>(output->position);
        if (room <= 0) return -1;
        n = static_cast<int32_t>(std::min<int64_t>(n, room));
    }
    const auto end = static_cast<size_t>(output->position) + static_cast<size_t>(n);
    // Grows only when the write passes the end, so after a seek back the front is overwritten and
    // the bytes behind it stay.
    if (end > output->bytes.size()) output->bytes.resize(end);
    std::memcpy(output->bytes.data() + output->position, bytes, static_cast<size_t>(n));
    output->position = end;
    return n;
}

int output_seek(void* user, int64_t position) {
    auto* output = static_cast<MemoryOutput*>(user);
    // The snapshot comes before the checks, so it is taken even when this first seek is then
    // refused.
    if (output->seeks++ == 0) output->appended = output->bytes;
    // Seeking exactly to the end is accepted but not past it, so position never exceeds the size
    // and a write leaves no gap.
    if (output->fail_seeks || position < 0 || static_cast<uint64_t>(position) > output->bytes.size()) return -1;
    output->position = static_cast<uint64_t>(position);
    return 0;
}

// The tag the core's builder makes of a set's items.
std::vector<uint8_t> core_tag(const noxa_ape_tags* tags) {
    std::vector<noxa_ape::ApeTagEntry> entries;
    for (uint32_t i = 0; i < noxa_ape_tags_count(tags); ++i) {
        noxa_ape_tag_item item{};
        EXPECT_EQ(noxa_ape_tags_item(tags, i, &item), NOXA_APE_OK);
        entries.push_back({item.key, static_cast<noxa_ape::ApeItemKind>(item.kind),
                           std::vector<uint8_t>(item.value, item.value + item.value_bytes)});
    }
    std::vector<uint8_t> tag;
    std::string error;
    // An empty set skips the builder and gives no tag bytes at all.
    if (!entries.empty()) {
        EXPECT_TRUE(noxa_ape::build_ape_tag(entries, &tag, &error)) << error;
    }
    return tag;
}

}  // namespace

const noxa_ape_output_io kMemoryOutputIo = {output_write, output_seek};

std::vector<uint8_t> pcm_in_layout(const noxa_fixture::Pcm& pcm, int layout) {
    if (layout == NOXA_APE_PCM_PACKED) return pcm.bytes;
    const size_t samples = static_cast<size_t>(pcm.blocks()) * static_cast<size_t>(pcm.channels);
    std::vector<uint8_t> out(samples * 4);
    // For 16 bits the scale is 32768, so -32768 becomes -1.0 and 16384 becomes 0.5. Samples of up
    // to 24 bits fit a float's significand and the divisor is a power of two, so the floats are
    // exact.
    const auto scale = static_cast<float>(int64_t{1} << (pcm.bits_per_sample - 1));
    for (int32_t block = 0; block < pcm.blocks(); ++block) {
        for (int32_t channel = 0; channel < pcm.channels; ++channel) {
            const int32_t value = pcm.sample(block, channel);
            const float real = static_cast<float>(value) / scale;
            // Samples are interleaved, four bytes each: block 3, channel 1 of stereo lands at (3 *
            // 2 + 1) * 4 = 28.
            uint8_t* at = out.data() + (static_cast<size_t>(block) * pcm.channels + channel) * 4;
            if (layout == NOXA_APE_PCM_INT32) {
                std::memcpy(at, &value, 4);
            } else {
                std::memcpy(at, &real, 4);
            }
        }
    }
    return out;
}

// The writer comes back configured but not opened; the caller opens it on a path or on callbacks.
// A refused setting fails the test without stopping here, while a failed create returns a null
// Writer that callers can test for.
Writer configured_writer(const noxa_fixture::Pcm& pcm, const WriteJob& job) {
    noxa_ape_writer* created = nullptr;
    EXPECT_EQ(
        noxa_ape_writer_create(pcm.sample_rate, pcm.channels, pcm.bits_per_sample, job.level, job.threads, &created),
        NOXA_APE_OK);
    Writer writer(created);
    if (!writer) return writer;
    if (job.announce) {
        EXPECT_EQ(noxa_ape_writer_set_total_blocks(writer.get(), pcm.blocks()), NOXA_APE_OK);
    }
    EXPECT_EQ(noxa_ape_writer_set_wav_header(writer.get(), job.wav_header.data(),
                                             static_cast<uint32_t>(job.wav_header.size())),
              NOXA_APE_OK);
    EXPECT_EQ(noxa_ape_writer_set_terminating_bytes(writer.get(), job.terminating.data(),
                                                    static_cast<uint32_t>(job.terminating.size())),
              NOXA_APE_OK);
    EXPECT_EQ(noxa_ape_writer_set_tags(writer.get(), job.tags), NOXA_APE_OK);
    return writer;
}

int write_and_finish(noxa_ape_writer* writer, const noxa_fixture::Pcm& pcm, const WriteJob& job) {
    const std::vector<uint8_t> input = pcm_in_layout(pcm, job.layout);
    const uint32_t align = noxa_ape_writer_block_bytes(writer, job.layout);
    const auto blocks = static_cast<uint32_t>(pcm.blocks());
    // The job's piece must be above zero, or the loop would not advance. 20000 blocks in pieces of
    // 3001 make six full writes and a last one of 1994.
    for (uint32_t at = 0; at < blocks; at += job.piece) {
        const uint32_t n = std::min(job.piece, blocks - at);
        const int code = noxa_ape_writer_write(writer, input.data() + size_t{at} * align, n, job.layout);
        // An error returns before finish, leaving the writer unfinished in the caller's hands.
        if (code != NOXA_APE_OK) return code;
    }
    return noxa_ape_writer_finish(writer);
}

std::vector<uint8_t> written_through_callbacks(const noxa_fixture::Pcm& pcm, const WriteJob& job,
                                               MemoryOutput* output) {
    MemoryOutput own;
    // A caller's own output lets it set step or faults beforehand and inspect seeks afterwards.
    MemoryOutput& out = output != nullptr ? *output : own;
    Writer writer = configured_writer(pcm, job);
    if (!writer) return {};
    EXPECT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &out), NOXA_APE_OK);
    const int code = write_and_finish(writer.get(), pcm, job);
    EXPECT_EQ(code, NOXA_APE_OK) << noxa_ape_error_text(code);
    EXPECT_EQ(noxa_ape_writer_blocks_written(writer.get()), pcm.blocks());
    return out.bytes;
}

// The job's threads, layout and piece are not used: the packed bytes go in with a single write.
// Equality with the other route therefore shows that those three leave the file unchanged.
std::vector<uint8_t> written_by_core(const noxa_fixture::Pcm& pcm, const WriteJob& job) {
    noxa_ape::EncodeSettings settings;
    settings.format.sample_rate = pcm.sample_rate;
    settings.format.channels = pcm.channels;
    settings.format.bits_per_sample = pcm.bits_per_sample;
    settings.level = job.level;
    // -1 stands for a length not announced.
    settings.total_blocks = job.announce ? pcm.blocks() : -1;
    settings.wav_header = job.wav_header;
    noxa_ape::MemorySink sink;
    noxa_ape::EncodeStatus status = noxa_ape::EncodeStatus::ok;
    auto encoder = noxa_ape::FileEncoder::create(settings, sink, &status);
    EXPECT_NE(encoder, nullptr) << noxa_ape::encode_status_text(status);
    if (!encoder) return {};
    EXPECT_EQ(encoder->write(pcm.bytes.data(), static_cast<size_t>(pcm.blocks())), noxa_ape::EncodeStatus::ok);
    const std::vector<uint8_t> tag = job.tags != nullptr ? core_tag(job.tags) : std::vector<uint8_t>();
    EXPECT_EQ(encoder->finish(job.terminating.data(), job.terminating.size(), tag.data(), tag.size()),
              noxa_ape::EncodeStatus::ok);
    return sink.bytes;
}

noxa_ape_info info_of(const std::vector<uint8_t>& file) {
    // Zeroed first, so a file that does not open yields all zeros rather than indeterminate
    // values.
    noxa_ape_info info{};
    Reader reader = open_memory(file);
    if (reader) {
        EXPECT_EQ(noxa_ape_reader_info(reader.get(), &info), NOXA_APE_OK);
    }
    return info;
}

}  // namespace noxa_test
