// The public writer's refusals and failures through its C interface:
// formats, levels and arguments refused; calls out of order; a writer spent
// by finishing or failing; lengths held to the announcement; callbacks that
// fail at any byte; and files at a path: never one that is not whole,
// never one replaced unasked, nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixture/signals.h"
#include "library/library_support.h"
#include "library/writer_support.h"
#include "support/corpus.h"

namespace noxa_test {
namespace {

using noxa_fixture::Pcm;

// Drives writers through create, settings, open, write and finish, and checks the code of each
// step together with what reached the output. Output goes either to callbacks that collect bytes
// in memory and can be told to fail, or to a path in a scratch folder whose names are listed
// afterwards. A writer moves from unopened to opened, to writing and to spent: a call refused for
// its arguments or its order leaves it where it was, while finishing or failing spends it for
// good. The spent state is checked by one shared helper, which tries each call again.
Pcm music(int32_t blocks) {
    return noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100, blocks, 5);
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. If create fails, the Writer holds null.
Writer stereo_writer(int32_t threads = 1) {
    noxa_ape_writer* created = nullptr;
    EXPECT_EQ(noxa_ape_writer_create(44100, 2, 16, 1000, threads, &created), NOXA_APE_OK);
    return Writer(created);
}

TEST(LibraryWriterErrors, CreateRefusesWhatCannotBeEncoded) {
    struct Case {
        int32_t rate, channels, bits, level;
        int code;
    };
    // The accepted rows include a very small format: 1 Hz, mono, 8 bits, at level 5000. Each
    // refused row breaks one value and keeps the others valid, so its code can only come from that
    // value; 1500 shows that a level between valid ones is not rounded.
    const Case cases[] = {
        {44100, 2, 16, 2000, NOXA_APE_OK},           {1, 1, 8, 5000, NOXA_APE_OK},
        {0, 2, 16, 2000, NOXA_APE_ERROR_FORMAT},     {-44100, 2, 16, 2000, NOXA_APE_ERROR_FORMAT},
        {44100, 0, 16, 2000, NOXA_APE_ERROR_FORMAT}, {44100, 3, 16, 2000, NOXA_APE_ERROR_FORMAT},
        {44100, 2, 12, 2000, NOXA_APE_ERROR_FORMAT}, {44100, 2, 32, 2000, NOXA_APE_ERROR_FORMAT},
        {44100, 2, 16, 1500, NOXA_APE_ERROR_LEVEL},  {44100, 2, 16, 0, NOXA_APE_ERROR_LEVEL},
        {44100, 2, 16, 6000, NOXA_APE_ERROR_LEVEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.bits << " bits, level "
                                        << c.level);
        // Starts as a non-null pointer, its own address, so that a refusal has to store null
        // itself. With a null start, a create that left the pointer untouched would pass the check
        // below.
        noxa_ape_writer* writer = reinterpret_cast<noxa_ape_writer*>(&writer);
        EXPECT_EQ(noxa_ape_writer_create(c.rate, c.channels, c.bits, c.level, 1, &writer), c.code);
        EXPECT_EQ(writer != nullptr, c.code == NOXA_APE_OK);
        // For the refused rows this destroys null, which has to be harmless.
        noxa_ape_writer_destroy(writer);
    }
    EXPECT_EQ(noxa_ape_writer_create(44100, 2, 16, 2000, 1, nullptr), NOXA_APE_ERROR_ARGUMENT);
}

TEST(LibraryWriterErrors, ArgumentsAreChecked) {
    // One unopened writer serves the whole table. The bad write calls would also be out of order
    // on it, so expecting ARGUMENT fixes which check comes first.
    Writer writer = stereo_writer();
    MemoryOutput output;
    // Gives the unknown layout case a valid pointer with zero blocks, leaving the layout as its
    // only mistake.
    const uint8_t byte = 0;
    // Both callbacks are required: each of these lacks one and is refused when opened.
    const noxa_ape_output_io no_seek = {kMemoryOutputIo.write, nullptr};
    const noxa_ape_output_io no_write = {nullptr, kMemoryOutputIo.seek};
    // One byte above the limit: 16,777,217.
    const std::vector<uint8_t> too_much((16u << 20) + 1);
    // The calls are stored as lambdas that capture by reference, so writer, output and the byte
    // vector must stay alive until the loop has run them.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"header bytes null", [&] { return noxa_ape_writer_set_wav_header(writer.get(), nullptr, 1); }},
        {"header above 16 MiB",
         [&] { return noxa_ape_writer_set_wav_header(writer.get(), too_much.data(), uint32_t(too_much.size())); }},
        {"terminating bytes null", [&] { return noxa_ape_writer_set_terminating_bytes(writer.get(), nullptr, 2); }},
        {"terminating above 16 MiB",
         [&] {
             return noxa_ape_writer_set_terminating_bytes(writer.get(), too_much.data(), uint32_t(too_much.size()));
         }},
        {"length below -1", [&] { return noxa_ape_writer_set_total_blocks(writer.get(), -2); }},
        {"path null", [&] { return noxa_ape_writer_open_path(writer.get(), nullptr, 0); }},
        {"path empty", [&] { return noxa_ape_writer_open_path(writer.get(), "", 0); }},
        {"unknown flags", [&] { return noxa_ape_writer_open_path(writer.get(), "/tmp/x.ape", 2); }},
        {"io null", [&] { return noxa_ape_writer_open_io(writer.get(), nullptr, &output); }},
        {"io without seek", [&] { return noxa_ape_writer_open_io(writer.get(), &no_seek, &output); }},
        {"io without write", [&] { return noxa_ape_writer_open_io(writer.get(), &no_write, &output); }},
        {"pcm null", [&] { return noxa_ape_writer_write(writer.get(), nullptr, 1, NOXA_APE_PCM_PACKED); }},
        {"unknown layout", [&] { return noxa_ape_writer_write(writer.get(), &byte, 0, 3); }},
        {"null writer: header", [&] { return noxa_ape_writer_set_wav_header(nullptr, &byte, 1); }},
        {"null writer: terminating", [&] { return noxa_ape_writer_set_terminating_bytes(nullptr, &byte, 1); }},
        {"null writer: length", [&] { return noxa_ape_writer_set_total_blocks(nullptr, 1); }},
        {"null writer: tags", [&] { return noxa_ape_writer_set_tags(nullptr, nullptr); }},
        {"null writer: path", [&] { return noxa_ape_writer_open_path(nullptr, "/tmp/x.ape", 0); }},
        {"null writer: io", [&] { return noxa_ape_writer_open_io(nullptr, &kMemoryOutputIo, &output); }},
        {"null writer: write", [&] { return noxa_ape_writer_write(nullptr, &byte, 0, NOXA_APE_PCM_PACKED); }},
        {"null writer: finish", [&] { return noxa_ape_writer_finish(nullptr); }},
    };
    for (const auto& [what, call] : calls) EXPECT_EQ(call(), NOXA_APE_ERROR_ARGUMENT) << what;
    // 2,147,483,648 is one more than a signed 32-bit count can hold. It is refused as too long,
    // unlike -2, which is a bad argument.
    EXPECT_EQ(noxa_ape_writer_set_total_blocks(writer.get(), int64_t{1} << 31), NOXA_APE_ERROR_TOO_LONG);
    EXPECT_EQ(noxa_ape_writer_block_bytes(nullptr, NOXA_APE_PCM_PACKED), 0u);
    EXPECT_EQ(noxa_ape_writer_block_bytes(writer.get(), 3), 0u);
    // Two channels of two bytes make 4; as 32-bit floats the same two channels make 8.
    EXPECT_EQ(noxa_ape_writer_block_bytes(writer.get(), NOXA_APE_PCM_PACKED), 4u);
    EXPECT_EQ(noxa_ape_writer_block_bytes(writer.get(), NOXA_APE_PCM_FLOAT32), 8u);
    // Zero is a real count for a writer that has written nothing, so a null writer answers -1.
    EXPECT_EQ(noxa_ape_writer_blocks_written(nullptr), -1);
    // Nothing refused changed the writer: it writes an empty file.
    EXPECT_TRUE(output.bytes.empty());
    ASSERT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_OK);
    ASSERT_EQ(noxa_ape_writer_finish(writer.get()), NOXA_APE_OK);
    const noxa_ape_info info = info_of(output.bytes);
    EXPECT_EQ(info.version, 3990);
    EXPECT_EQ(info.total_blocks, 0);
    EXPECT_EQ(info.wav_header_bytes, 0u);
}

TEST(LibraryWriterErrors, CallsOutOfOrderChangeNothing) {
    const Pcm pcm = music(1000);
    Writer writer = stereo_writer();
    MemoryOutput output;
    EXPECT_EQ(noxa_ape_writer_write(writer.get(), pcm.bytes.data(), 10, NOXA_APE_PCM_PACKED), NOXA_APE_ERROR_ORDER);
    // Too early is not a failure: the writer is not spent and can still be opened on the next
    // line.
    EXPECT_EQ(noxa_ape_writer_finish(writer.get()), NOXA_APE_ERROR_ORDER);
    ASSERT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_OK);
    // A second output is refused whether it is named by callbacks or by path, and the first stays
    // in use.
    EXPECT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_ERROR_ORDER);
    EXPECT_EQ(noxa_ape_writer_open_path(writer.get(), "/tmp/never-made.ape", 0), NOXA_APE_ERROR_ORDER);
    // Until the first block, the header and the length may still change.
    const uint8_t header[4] = {'R', 'I', 'F', 'F'};
    ASSERT_EQ(noxa_ape_writer_set_wav_header(writer.get(), header, 4), NOXA_APE_OK);
    ASSERT_EQ(noxa_ape_writer_set_total_blocks(writer.get(), 500), NOXA_APE_OK);
    // The last announcement counts. If the 500 above had stayed, the 1000 blocks written below
    // would be refused as too long.
    ASSERT_EQ(noxa_ape_writer_set_total_blocks(writer.get(), pcm.blocks()), NOXA_APE_OK);
    ASSERT_EQ(noxa_ape_writer_write(writer.get(), pcm.bytes.data(), 10, NOXA_APE_PCM_PACKED), NOXA_APE_OK);
    // The first ten blocks have fixed the front of the file, so even clearing the header is now
    // out of order.
    EXPECT_EQ(noxa_ape_writer_set_wav_header(writer.get(), nullptr, 0), NOXA_APE_ERROR_ORDER);
    EXPECT_EQ(noxa_ape_writer_set_total_blocks(writer.get(), 10), NOXA_APE_ERROR_ORDER);
    // The terminating bytes and the tag until finish.
    ASSERT_EQ(noxa_ape_writer_set_terminating_bytes(writer.get(), header, 2), NOXA_APE_OK);
    // A null set is accepted on a live writer; only a null writer makes this call an argument
    // error.
    ASSERT_EQ(noxa_ape_writer_set_tags(writer.get(), nullptr), NOXA_APE_OK);
    // Continues after the ten blocks already written: 10 blocks of 4 bytes are 40 bytes, and 990
    // more complete the 1000 announced.
    ASSERT_EQ(noxa_ape_writer_write(writer.get(), pcm.bytes.data() + 40, 990, NOXA_APE_PCM_PACKED), NOXA_APE_OK);
    ASSERT_EQ(noxa_ape_writer_finish(writer.get()), NOXA_APE_OK);
    const noxa_ape_info info = info_of(output.bytes);
    EXPECT_EQ(info.total_blocks, 1000);
    EXPECT_EQ(info.wav_header_bytes, 4u);
    EXPECT_EQ(info.terminating_bytes, 2u);
    EXPECT_EQ(info.total_frames, 1);
}

// Every call but destroy after finish, or after a failure.
void expect_spent(noxa_ape_writer* writer) {
    // The arguments below are all valid, so a SPENT code can only come from the writer's state.
    const uint8_t bytes[4] = {};
    Tags tags(noxa_ape_tags_create());
    MemoryOutput output;
    EXPECT_EQ(noxa_ape_writer_set_wav_header(writer, bytes, 4), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_set_terminating_bytes(writer, bytes, 4), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_set_total_blocks(writer, 1), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_set_tags(writer, tags.get()), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_open_io(writer, &kMemoryOutputIo, &output), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_open_path(writer, "/tmp/never-made.ape", 0), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_write(writer, bytes, 1, NOXA_APE_PCM_PACKED), NOXA_APE_ERROR_SPENT);
    EXPECT_EQ(noxa_ape_writer_finish(writer), NOXA_APE_ERROR_SPENT);
    // The refused open must not have called the callbacks.
    EXPECT_TRUE(output.bytes.empty());
}

TEST(LibraryWriterErrors, LengthsAreHeldToTheAnnouncement) {
    const Pcm pcm = music(3000);
    struct Case {
        const char* what;
        int64_t announced;
        uint32_t written;
        int write_code;
        int finish_code;
    };
    // Too many blocks are noticed by write, which fails and spends the writer, so finish then
    // answers SPENT. Too few can only be known at finish, which answers LENGTH.
    const Case cases[] = {
        {"as announced", 3000, 3000, NOXA_APE_OK, NOXA_APE_OK},
        {"more than announced", 2999, 3000, NOXA_APE_ERROR_TOO_LONG, NOXA_APE_ERROR_SPENT},
        {"fewer than announced", 3000, 2999, NOXA_APE_OK, NOXA_APE_ERROR_LENGTH},
        {"none of those announced", 10, 0, NOXA_APE_OK, NOXA_APE_ERROR_LENGTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer = stereo_writer();
        MemoryOutput output;
        ASSERT_EQ(noxa_ape_writer_set_total_blocks(writer.get(), c.announced), NOXA_APE_OK);
        ASSERT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_OK);
        // In the last case this writes zero blocks, which is allowed and leaves the missing ten
        // for finish to report.
        EXPECT_EQ(noxa_ape_writer_write(writer.get(), pcm.bytes.data(), c.written, NOXA_APE_PCM_PACKED), c.write_code);
        EXPECT_EQ(noxa_ape_writer_finish(writer.get()), c.finish_code);
        // Holds for the successful case too: a finished writer cannot be used for a second file.
        expect_spent(writer.get());
        if (c.finish_code == NOXA_APE_OK) {
            EXPECT_NE(open_memory(output.bytes), nullptr);
        }
    }
}

TEST(LibraryWriterErrors, FailingCallbacksFailTheWriterCleanly) {
    // Two frames and a tag; the front is rewritten last.
    const Pcm pcm = music(80000);
    Tags tags(noxa_ape_tags_create());
    ASSERT_EQ(noxa_ape_tags_set(tags.get(), "Title", NOXA_APE_ITEM_TEXT, "T", 1), NOXA_APE_OK);
    WriteJob job;
    job.tags = tags.get();
    // The 80000 blocks go in as four pieces, so a failure can strike in any of several write
    // calls.
    job.piece = 20000;
    MemoryOutput sound;
    // A run without failures gives two references: whole is the finished file, and sound.appended
    // is the byte stream before the front was rewritten.
    const std::vector<uint8_t> whole = written_through_callbacks(pcm, job, &sound);
    const std::vector<uint8_t>& appended = sound.appended;
    struct Case {
        const char* what;
        int64_t fail_at;
        bool fail_seeks;
    };
    // The positions are byte offsets where the callback starts to fail. Those near the end are
    // worked out from the finished size, so they follow changes in the encoded length. In the last
    // row -1 turns write failures off and only seeking fails.
    const Case cases[] = {
        {"the first byte", 0, false},
        {"inside the front", 30, false},
        {"inside the first frame", 5000, false},
        {"inside the second frame", static_cast<int64_t>(whole.size()) * 3 / 4, false},
        {"inside the tag", static_cast<int64_t>(whole.size()) - 10, false},
        {"the seek back to the front", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer = configured_writer(pcm, job);
        MemoryOutput output;
        output.fail_at = c.fail_at;
        output.fail_seeks = c.fail_seeks;
        ASSERT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_OK);
        // The same code is expected whether the write or the seek callback failed.
        EXPECT_EQ(write_and_finish(writer.get(), pcm, job), NOXA_APE_ERROR_WRITE);
        expect_spent(writer.get());
        // The callbacks saw the file's bytes, as they come before the front
        // is rewritten, up to the failure: no others.
        const uint64_t expected_bytes = c.fail_at >= 0 ? c.fail_at : appended.size();
        // With the failure at 30 exactly 30 bytes were taken. With failing seeks everything was
        // appended, because the seek comes after the last of it.
        EXPECT_EQ(output.bytes.size(), expected_bytes);
        // Must hold before the comparison, which would otherwise read past the end of appended.
        ASSERT_LE(output.bytes.size(), appended.size());
        EXPECT_TRUE(std::equal(output.bytes.begin(), output.bytes.end(), appended.begin()));
    }
}

// A file at the path is refused when the output is named, and again at
// finish when one appeared meanwhile; only the flag replaces it.
TEST(LibraryWriterErrors, AnExistingFileIsReplacedOnlyWhenAsked) {
    const Pcm pcm = music(4000);
    ScratchFolder folder;
    const std::string path = folder.path("file.ape");
    const std::vector<uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    WriteJob job;
    Writer appearing = configured_writer(pcm, job);
    ASSERT_EQ(noxa_ape_writer_open_path(appearing.get(), path.c_str(), 0), NOXA_APE_OK);
    // All the blocks are written, so the file that appears next is the only reason for finish to
    // fail.
    ASSERT_EQ(noxa_ape_writer_write(appearing.get(), pcm.bytes.data(), 4000, NOXA_APE_PCM_PACKED), NOXA_APE_OK);
    // Placed between open and finish: the check made at open has already passed, and only a second
    // one at finish can notice it.
    put_file(path, theirs);
    EXPECT_EQ(noxa_ape_writer_finish(appearing.get()), NOXA_APE_ERROR_EXISTS);
    EXPECT_EQ(read_file(path), theirs);
    // The writer's own temporary file is gone as well, leaving just the other file.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"file.ape"});

    Writer refused = configured_writer(pcm, job);
    EXPECT_EQ(noxa_ape_writer_open_path(refused.get(), path.c_str(), 0), NOXA_APE_ERROR_EXISTS);
    // ORDER, not SPENT: a refused path leaves the writer unopened rather than failed.
    EXPECT_EQ(noxa_ape_writer_finish(refused.get()), NOXA_APE_ERROR_ORDER);
    EXPECT_EQ(read_file(path), theirs);

    Writer replacing = configured_writer(pcm, job);
    ASSERT_EQ(noxa_ape_writer_open_path(replacing.get(), path.c_str(), NOXA_APE_WRITE_REPLACE), NOXA_APE_OK);
    ASSERT_EQ(write_and_finish(replacing.get(), pcm, job), NOXA_APE_OK);
    // The replacement is compared whole with the core encoder's output for the same job, so no
    // byte of the old file may remain.
    EXPECT_EQ(read_file(path), written_by_core(pcm, job));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"file.ape"});
}

// Until finish names it, the file is a hidden one beside the path; a
// writer abandoned or failed at any point leaves nothing at all.
TEST(LibraryWriterErrors, AnUnfinishedFileLeavesNothingBehind) {
    const Pcm pcm = music(80000);
    ScratchFolder folder;
    const std::string path = folder.path("file.ape");
    WriteJob job;
    {
        Writer writer = configured_writer(pcm, job);
        ASSERT_EQ(noxa_ape_writer_open_path(writer.get(), path.c_str(), 0), NOXA_APE_OK);
        ASSERT_EQ(noxa_ape_writer_write(writer.get(), pcm.bytes.data(), 79999, NOXA_APE_PCM_PACKED), NOXA_APE_OK);
        const std::vector<std::string> names = folder.names();
        ASSERT_EQ(names.size(), 1u);
        // With position 0, rfind can match only at the start, which makes this a prefix test; the
        // rest of the name is left open.
        EXPECT_EQ(names[0].rfind(".file.ape.write-", 0), 0u) << names[0];
        // One block short of the announcement: finish fails, and the
        // temporary file goes at once, before destroy.
        EXPECT_EQ(noxa_ape_writer_finish(writer.get()), NOXA_APE_ERROR_LENGTH);
        EXPECT_TRUE(folder.names().empty());
    }
    {
        Writer writer = configured_writer(pcm, job);
        ASSERT_EQ(noxa_ape_writer_open_path(writer.get(), path.c_str(), 0), NOXA_APE_OK);
        ASSERT_EQ(noxa_ape_writer_write(writer.get(), pcm.bytes.data(), 50000, NOXA_APE_PCM_PACKED), NOXA_APE_OK);
        // Shows there was a temporary file to remove; without this, the check after the block
        // could pass with nothing ever made.
        ASSERT_FALSE(folder.names().empty());
    }
    // The writer went out of scope at the brace without a finish, so its destroy did the cleaning
    // up.
    EXPECT_TRUE(folder.names().empty());
    Writer writer = configured_writer(pcm, job);
    // The temporary file is made beside the path, so a missing folder shows at open and as a write
    // error.
    EXPECT_EQ(noxa_ape_writer_open_path(writer.get(), folder.path("absent/file.ape").c_str(), 0), NOXA_APE_ERROR_WRITE);
}

// The system refuses a write midway (here a file size limit, as a full disk
// would): the writer fails with WRITE and nothing stays.
TEST(LibraryWriterErrors, ADiskThatRefusesBytesLeavesNothingBehind) {
    const Pcm pcm = music(80000);
    ScratchFolder folder;
    WriteJob job;
    Writer writer = configured_writer(pcm, job);
    ASSERT_EQ(noxa_ape_writer_open_path(writer.get(), folder.path("file.ape").c_str(), 0), NOXA_APE_OK);
    // The limit applies to the whole process, so the old one is kept to be put back.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // Lowers only the soft limit. The hard one stays, since an unprivileged process could not
    // raise it again.
    limit.rlim_cur = 20000;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the writer can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Code and names are kept in variables and checked only after the limit and the handler are
    // restored, so that files written by the test framework do not meet the limit.
    const int code = write_and_finish(writer.get(), pcm, job);
    const std::vector<std::string> names = folder.names();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(code, NOXA_APE_ERROR_WRITE);
    EXPECT_TRUE(names.empty());
    expect_spent(writer.get());
}

}  // namespace
}  // namespace noxa_test
