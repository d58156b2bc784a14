/* The public writer from a C99 program, as C applications use it: a file's
   PCM, stored header and a tag written again to a path (packed, on two
   threads) and to callbacks over memory (int32 values, on one) give the
   same bytes, which read back as the PCM; an existing path is refused;
   floats and spent writers answer as documented.
   usage: writer_in_c FILE.ape WORK_DIR */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_checks.h"
#include "noxa_ape/noxa_ape_file.h"

/* An output growing in memory. */
typedef struct {
    /* Owned by whoever declares the struct, who frees it at the end; NULL until the first write. */
    unsigned char* bytes;
    /* Both the length written so far and the size of the allocation, as the buffer grows to
       exactly what a write needs. */
    size_t size;
    /* Where the next write goes. It stays within size, so no write can leave a gap of unset bytes. */
    size_t position;
} memory_output;

/* Overwrites in place, and grows only when the write passes the end. With size 100, 20 bytes at
   position 90 grow it to 110, while 20 bytes at position 0 leave the size alone. */
static int32_t memory_write(void* user, const void* bytes, int32_t count) {
    memory_output* out = (memory_output*)user;
    size_t end = out->position + (size_t)count;
    if (end > out->size) {
        /* realloc acts as malloc for the first write, when bytes is NULL. The result goes to its
           own variable because the old block stays allocated on failure and must still be freed by
           the owner. */
        unsigned char* grown = realloc(out->bytes, end);
        if (grown == NULL) return -1;
        out->bytes = grown;
        out->size = end;
    }
    memcpy(out->bytes + out->position, bytes, (size_t)count);
    out->position = end;
    return count;
}

static int memory_seek(void* user, int64_t position) {
    memory_output* out = (memory_output*)user;
    /* The sign is tested first, since a negative position would turn into a huge unsigned one. The
       end itself is allowed, so that writing can go on there after a seek back. */
    if (position < 0 || (uint64_t)position > out->size) return -1;
    out->position = (size_t)position;
    return 0;
}

/* The whole file at path; malloc'ed, *size its length. */
static unsigned char* file_bytes(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    unsigned char* bytes = NULL;
    long length;
    if (file == NULL) return NULL;
    /* An empty file gives NULL and leaves *size untouched, so callers set it beforehand. */
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)length);
        if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return bytes;
}

/* A writer of info's format with the source's header, length and tags. */
static noxa_ape_writer* writer_like(noxa_ape_reader* source, const noxa_ape_info* info, int32_t threads) {
    noxa_ape_writer* writer = NULL;
    const uint8_t* header = NULL;
    uint32_t header_bytes = 0;
    noxa_ape_tags* tags = noxa_ape_tags_create();
    CHECK(noxa_ape_writer_create(info->sample_rate, info->channels, info->bits_per_sample, 2000, threads, &writer) ==
          NOXA_APE_OK);
    noxa_ape_reader_wav_header(source, &header, &header_bytes);
    CHECK(noxa_ape_writer_set_wav_header(writer, header, header_bytes) == NOXA_APE_OK);
    /* The header, the length and the tags are all set before the caller opens an output. */
    CHECK(noxa_ape_writer_set_total_blocks(writer, info->total_blocks) == NOXA_APE_OK);
    CHECK(tags != NULL && noxa_ape_tags_set(tags, "Title", NOXA_APE_ITEM_TEXT, "Again", 5) == NOXA_APE_OK);
    /* The value begins with a zero byte, so its length has to be passed: counted as a C string it
       would be empty. */
    CHECK(noxa_ape_tags_set(tags, "Cover", NOXA_APE_ITEM_BINARY, "\0\1\2", 3) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_set_tags(writer, tags) == NOXA_APE_OK);
    /* The tags are destroyed before any output is opened, so the written file holds them only if
       the writer no longer needs this object. */
    noxa_ape_tags_destroy(tags);
    return writer;
}

/* Writes two stereo blocks of floats to memory, reads them back as int32 values, and checks that a
   finished writer refuses more. */
static void check_floats_and_spent(void) {
    const float in[4] = {1.0f, -1.0f, 0.25f, 2.0f};
    /* Full scale is 32768: 0.25 gives 8192 and -1.0 gives -32768, while 1.0 and 2.0 pass the
       largest 16-bit value and are held at 32767. */
    const int32_t expected[4] = {32767, -32768, 8192, 32767};
    int32_t back[4] = {0, 0, 0, 0};
    uint32_t got = 0;
    memory_output out = {NULL, 0, 0};
    noxa_ape_output_io io = {memory_write, memory_seek};
    noxa_ape_writer* writer = NULL;
    noxa_ape_reader* reader = NULL;
    CHECK(noxa_ape_writer_create(48000, 2, 16, 1000, 1, &writer) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_open_io(writer, &io, &out) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_write(writer, in, 2, NOXA_APE_PCM_FLOAT32) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_finish(writer) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_write(writer, in, 2, NOXA_APE_PCM_FLOAT32) == NOXA_APE_ERROR_SPENT);
    noxa_ape_writer_destroy(writer);
    CHECK(noxa_ape_reader_open_memory(out.bytes, out.size, &reader) == NOXA_APE_OK);
    CHECK(noxa_ape_reader_read(reader, back, 2, NOXA_APE_PCM_INT32, &got) == NOXA_APE_OK && got == 2);
    CHECK(memcmp(back, expected, sizeof back) == 0);
    /* The reader was opened on out.bytes, so it goes before the buffer is freed. */
    noxa_ape_reader_destroy(reader);
    free(out.bytes);
    CHECK(strcmp(noxa_ape_error_text(NOXA_APE_ERROR_SPENT), noxa_ape_error_text(-1000)) != 0);
}

int main(int argc, char** argv) {
    noxa_ape_reader* source = NULL;
    noxa_ape_reader* copy = NULL;
    noxa_ape_writer* to_path;
    noxa_ape_writer* to_memory;
    noxa_ape_writer* refused;
    noxa_ape_info info;
    noxa_ape_verify_result verdict;
    noxa_ape_tag_item item;
    noxa_ape_output_io io = {memory_write, memory_seek};
    memory_output out = {NULL, 0, 0};
    unsigned char *pcm, *again, *written;
    int32_t* values;
    size_t written_size = 0, i, samples;
    uint32_t got = 0;
    char path[4096];
    if (argc != 3 || noxa_ape_reader_open_path(argv[1], &source) != NOXA_APE_OK) return 2;
    snprintf(path, sizeof path, "%s/written-in-c.ape", argv[2]);
    /* A file left by an earlier run would make the first open_path fail, as an existing path is
       refused. */
    remove(path);
    noxa_ape_reader_info(source, &info);
    CHECK(info.bits_per_sample == 16);
    samples = (size_t)info.total_blocks * (size_t)info.channels;
    pcm = malloc(samples * 2);
    again = malloc(samples * 2);
    values = malloc(samples * 4);
    if (pcm == NULL || again == NULL || values == NULL) return 2;
    CHECK(noxa_ape_reader_read(source, pcm, (uint32_t)info.total_blocks, NOXA_APE_PCM_PACKED, &got) == NOXA_APE_OK);
    CHECK(got == (uint32_t)info.total_blocks);
    /* Joins two little-endian bytes and restores the sign: 34 12 becomes 0x1234, or 4660. These
       values feed the second writer, so both writers get the same samples in different layouts. */
    for (i = 0; i < samples; ++i) values[i] = (int16_t)(pcm[2 * i] | pcm[2 * i + 1] << 8);

    to_path = writer_like(source, &info, 2);
    CHECK(noxa_ape_writer_open_path(to_path, path, 0) == NOXA_APE_OK);
    /* i counts blocks, and i * 4 is the byte offset of a 16-bit stereo block. With 120000 blocks
       the pieces are 50000, 50000 and 20000. */
    for (i = 0; i < got; i += 50000) {
        uint32_t n = got - i < 50000 ? (uint32_t)(got - i) : 50000;
        CHECK(noxa_ape_writer_write(to_path, pcm + i * 4, n, NOXA_APE_PCM_PACKED) == NOXA_APE_OK);
    }
    CHECK(noxa_ape_writer_finish(to_path) == NOXA_APE_OK);
    noxa_ape_writer_destroy(to_path);

    to_memory = writer_like(source, &info, 1);
    CHECK(noxa_ape_writer_open_io(to_memory, &io, &out) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_write(to_memory, values, got, NOXA_APE_PCM_INT32) == NOXA_APE_OK);
    CHECK(noxa_ape_writer_finish(to_memory) == NOXA_APE_OK);
    noxa_ape_writer_destroy(to_memory);
    written = file_bytes(path, &written_size);
    /* The bytes must not depend on the number of threads, the layout or how the PCM was split into
       calls. The sizes are compared first, so that memcmp stays inside both buffers. */
    CHECK(written != NULL && written_size == out.size && memcmp(written, out.bytes, out.size) == 0);

    /* This writer is destroyed without being finished. The path is opened and decoded afterwards,
       which also shows that the refusal left the file as it was. */
    refused = writer_like(source, &info, 1);
    CHECK(noxa_ape_writer_open_path(refused, path, 0) == NOXA_APE_ERROR_EXISTS);
    noxa_ape_writer_destroy(refused);

    CHECK(noxa_ape_reader_open_path(path, &copy) == NOXA_APE_OK);
    if (copy != NULL) {
        CHECK(noxa_ape_reader_read(copy, again, (uint32_t)info.total_blocks, NOXA_APE_PCM_PACKED, &got) == NOXA_APE_OK);
        /* Compares PCM with PCM: that the two outputs are equal would not show that they decode to
           the source. */
        CHECK(got == (uint32_t)info.total_blocks && memcmp(pcm, again, samples * 2) == 0);
        CHECK(noxa_ape_reader_verify(copy, 1, &verdict) == NOXA_APE_OK && verdict.md5 == NOXA_APE_MD5_MATCH);
        CHECK(noxa_ape_tags_find(noxa_ape_reader_tags(copy), "title", &item) == NOXA_APE_OK);
        /* The length is checked first, and memcmp needs no zero byte after the value. */
        CHECK(item.value_bytes == 5 && memcmp(item.value, "Again", 5) == 0);
    }
    check_floats_and_spent();
    noxa_ape_reader_destroy(copy);
    noxa_ape_reader_destroy(source);
    /* Removed after its reader is destroyed, because some platforms don't delete a file that is
       still open. */
    remove(path);
    free(pcm);
    free(again);
    free(values);
    free(written);
    free(out.bytes);
    return c_checks_summary();
}
