/* The public library from a C99 program, as C applications use it: a file
   opened by path, from memory and through stdio callbacks gives the same
   information and PCM; the layouts agree; seeks land exactly; verify,
   tags and the result texts answer. usage: api_in_c FILE.ape */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_checks.h"
#include "noxa_ape/noxa_ape_file.h"

/* fread may return fewer bytes than asked at the end of the file, which is no error, so ferror
   decides: -1 for a failed read, otherwise the count, which is 0 once nothing is left. user is the
   FILE* handed to noxa_ape_reader_open_io. */
static int32_t stdio_read(void* user, void* buffer, int32_t count) {
    size_t got = fread(buffer, 1, (size_t)count, (FILE*)user);
    return ferror((FILE*)user) ? -1 : (int32_t)got;
}

static int stdio_seek(void* user, int64_t position) { return fseek((FILE*)user, (long)position, SEEK_SET); }

/* Measures by seeking to the end, then returns to the earlier position, so that asking for the
   size between two reads doesn't move the next one. Answers -1 if the end can't be reached. */
static int64_t stdio_size(void* user) {
    FILE* file = (FILE*)user;
    long here = ftell(file);
    long size;
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    size = ftell(file);
    fseek(file, here, SEEK_SET);
    return size;
}

/* The whole file's PCM in layout; malloc'ed, *bytes its size. */
static unsigned char* read_all(noxa_ape_reader* reader, int layout, size_t* bytes) {
    noxa_ape_info info;
    uint32_t align = noxa_ape_reader_block_bytes(reader, layout);
    unsigned char* pcm;
    size_t done = 0;
    noxa_ape_reader_info(reader, &info);
    /* The extra byte keeps the request above zero for a file without blocks, where malloc(0) may
       return NULL and look like a failure. */
    pcm = malloc((size_t)info.total_blocks * align + 1);
    if (pcm == NULL) return NULL;
    for (;;) {
        uint32_t got = 0;
        /* Each call continues where the last one stopped, so the caller must seek to block 0 first
           to get the whole file. With 7000 blocks the calls give 3000, 3000, 1000 and then 0,
           which ends the loop. */
        int code = noxa_ape_reader_read(reader, pcm + done * align, 3000, layout, &got);
        CHECK(code == NOXA_APE_OK);
        done += got;
        /* The error code ends the loop as well, since CHECK only counts a failure and carries on. */
        if (got == 0 || code != NOXA_APE_OK) break;
    }
    *bytes = done * align;
    return pcm;
}

/* Reads the file twice from the start, once in each layout, and compares sample by sample. It
   needs 16-bit stereo input: the sample loop takes two bytes a sample, the seek test four bytes a
   block. */
static void compare_layouts(noxa_ape_reader* reader) {
    size_t packed_bytes = 0, int_bytes = 0, i;
    unsigned char* packed;
    unsigned char* ints;
    noxa_ape_info info;
    noxa_ape_reader_info(reader, &info);
    CHECK(noxa_ape_reader_seek(reader, 0) == NOXA_APE_OK);
    packed = read_all(reader, NOXA_APE_PCM_PACKED, &packed_bytes);
    CHECK(noxa_ape_reader_seek(reader, 0) == NOXA_APE_OK);
    ints = read_all(reader, NOXA_APE_PCM_INT32, &int_bytes);
    CHECK(packed != NULL && ints != NULL && info.bits_per_sample == 16);
    /* The same samples take 2 bytes each packed and 4 as int32. */
    CHECK(int_bytes == packed_bytes * 2);
    for (i = 0; packed != NULL && ints != NULL && i < packed_bytes / 2; ++i) {
        int16_t sample;
        int32_t value;
        /* Packed samples are little-endian: bytes FF FF join to 65535, which becomes -1 as
           int16_t, the value the int32 layout must hold. */
        sample = (int16_t)(packed[2 * i] | (packed[2 * i + 1] << 8));
        memcpy(&value, ints + 4 * i, 4);
        /* CHECK runs only on a mismatch, so the samples don't swell the count of checks, and the
           break reports the first difference alone. */
        if (value != sample) {
            CHECK(value == sample);
            break;
        }
    }
    /* A seek lands on the block: the same bytes as reading up to it. */
    if (packed != NULL && info.total_blocks > 1000) {
        unsigned char piece[400];
        uint32_t got = 0;
        CHECK(noxa_ape_reader_seek(reader, 1000) == NOXA_APE_OK);
        CHECK(noxa_ape_reader_read(reader, piece, 100, NOXA_APE_PCM_PACKED, &got) == NOXA_APE_OK);
        /* Block 1000 starts at byte 4000 of the packed PCM, and 100 blocks fill the 400 bytes of
           piece. */
        CHECK(got == 100 && memcmp(piece, packed + 1000 * 4, 400) == 0);
    }
    free(packed);
    free(ints);
}

static void check_tags(void) {
    noxa_ape_tags* tags = noxa_ape_tags_create();
    noxa_ape_tag_item item;
    CHECK(tags != NULL);
    CHECK(noxa_ape_tags_set(tags, "Title", NOXA_APE_ITEM_TEXT, "A", 1) == NOXA_APE_OK);
    /* A key of one character is refused, and the count of 1 below shows that the refused item was
       not added. */
    CHECK(noxa_ape_tags_set(tags, "X", NOXA_APE_ITEM_TEXT, "A", 1) == NOXA_APE_ERROR_TAG_KEY);
    /* Lower case finds "Title", so the lookup ignores case. strcmp also needs a zero byte after
       the value, although its length was given as 1. */
    CHECK(noxa_ape_tags_find(tags, "title", &item) == NOXA_APE_OK && strcmp((const char*)item.value, "A") == 0);
    CHECK(noxa_ape_tags_count(tags) == 1);
    noxa_ape_tags_destroy(tags);
    CHECK(strcmp(noxa_ape_error_text(NOXA_APE_ERROR_IO), noxa_ape_error_text(NOXA_APE_ERROR_OPEN)) != 0);
}

int main(int argc, char** argv) {
    noxa_ape_reader* by_path = NULL;
    noxa_ape_reader* by_memory = NULL;
    noxa_ape_reader* by_io = NULL;
    noxa_ape_info a, b, c;
    noxa_ape_verify_result verdict;
    noxa_ape_io io = {stdio_read, stdio_seek, stdio_size};
    FILE* file;
    unsigned char* bytes;
    long size;
    /* Status 2 means the test could not run at all, apart from the 1 that c_checks_summary gives
       for failed checks. */
    if (argc != 2) return 2;
    file = fopen(argv[1], "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) <= 0) return 2;
    bytes = malloc((size_t)size);
    rewind(file);
    if (bytes == NULL || fread(bytes, 1, (size_t)size, file) != (size_t)size) return 2;

    CHECK(noxa_ape_reader_open_path(argv[1], &by_path) == NOXA_APE_OK);
    CHECK(noxa_ape_reader_open_memory(bytes, (uint64_t)size, &by_memory) == NOXA_APE_OK);
    CHECK(noxa_ape_reader_open_io(&io, file, &by_io) == NOXA_APE_OK);
    {
        /* A copy of a valid pointer, so that the check proves a failed open sets its result to
           NULL, while by_memory keeps its reader. */
        noxa_ape_reader* refused = by_memory;
        CHECK(noxa_ape_reader_open_memory(bytes, 10, &refused) < 0 && refused == NULL);
    }
    if (by_path != NULL && by_memory != NULL && by_io != NULL) {
        noxa_ape_reader_info(by_path, &a);
        noxa_ape_reader_info(by_memory, &b);
        noxa_ape_reader_info(by_io, &c);
        CHECK(a.total_blocks > 0 && a.total_blocks == b.total_blocks && b.total_blocks == c.total_blocks);
        CHECK(a.sample_rate == c.sample_rate && a.channels == c.channels);
        compare_layouts(by_path);
        compare_layouts(by_io);
        CHECK(noxa_ape_reader_verify(by_memory, 2, &verdict) == NOXA_APE_OK);
        CHECK(verdict.blocks_checked == a.total_blocks && verdict.damaged_frame_count == 0);
    }
    check_tags();
    /* The readers go before the buffer and the FILE they were opened on, as by_io reaches file
       through its callbacks. */
    noxa_ape_reader_destroy(by_path);
    noxa_ape_reader_destroy(by_memory);
    noxa_ape_reader_destroy(by_io);
    free(bytes);
    fclose(file);
    return c_checks_summary();
}
