/* encode_from_wav IN.wav OUT.ape [LEVEL]: encodes a PCM WAV file (8, 16 or
   24 bits, mono or stereo) at LEVEL (1000 to 5000, 2000 by default). The
   bytes in front of the samples are stored as the WAV header and those
   behind them as terminating bytes, so that decoding gives back IN.wav byte
   for byte. OUT.ape appears only once whole, and never over a file that is
   there. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "noxa_ape/noxa_ape_file.h"

#define MAX_STORED (16u << 20) /* the most the format stores in front of or behind the samples */

static uint32_t get_u32(const unsigned char* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* Appends count bytes of in to the header being collected; 0 at the end of
   the file or past the limit. */
static int take(FILE* in, unsigned char* header, uint32_t* size, uint32_t count) {
    if (count > MAX_STORED - *size) return 0;
    if (fread(header + *size, 1, count, in) != count) return 0;
    *size += count;
    return 1;
}

/* Reads the chunks up to the first sample into header: *data_bytes is the
   data chunk's size, the format comes from the fmt chunk. 0 when the file
   is not a PCM WAV file this format holds. */
static int read_header(FILE* in, unsigned char* header, uint32_t* size, uint32_t* data_bytes, int32_t format[3]) {
    int have_format = 0;
    *size = 0;
    if (!take(in, header, size, 12) || memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) return 0;
    for (;;) {
        const unsigned char* chunk = header + *size;
        uint32_t bytes;
        if (!take(in, header, size, 8)) return 0;
        bytes = get_u32(chunk + 4);
        if (memcmp(chunk, "data", 4) == 0) {
            *data_bytes = bytes;
            return have_format;
        }
        if (bytes > MAX_STORED || !take(in, header, size, bytes + (bytes & 1))) return 0;
        if (memcmp(chunk, "fmt ", 4) == 0 && bytes >= 16) {
            const unsigned tag = chunk[8] | chunk[9] << 8;
            /* Integer PCM, plain or in the extensible layout. */
            have_format = tag == 1 || (tag == 0xFFFE && bytes >= 26 && chunk[32] == 1 && chunk[33] == 0);
            format[0] = (int32_t)get_u32(chunk + 12);
            format[1] = chunk[10] | chunk[11] << 8;
            format[2] = chunk[22] | chunk[23] << 8;
        }
    }
}

int main(int argc, char** argv) {
    static unsigned char header[MAX_STORED];
    static unsigned char pcm[1 << 16];
    uint32_t header_bytes = 0, data_bytes = 0, left, tail_bytes = 0;
    int32_t format[3] = {0, 0, 0}; /* rate, channels, bits */
    noxa_ape_writer* writer = NULL;
    unsigned char* tail;
    uint32_t align, piece;
    int code;
    FILE* in;
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: encode_from_wav IN.wav OUT.ape [LEVEL]\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL || !read_header(in, header, &header_bytes, &data_bytes, format)) {
        fprintf(stderr, "%s: not a PCM WAV file\n", argv[1]);
        return 1;
    }
    code = noxa_ape_writer_create(format[0], format[1], format[2], argc == 4 ? atoi(argv[3]) : 2000, 1, &writer);
    align = code == NOXA_APE_OK ? noxa_ape_writer_block_bytes(writer, NOXA_APE_PCM_PACKED) : 1;
    if (code == NOXA_APE_OK) code = noxa_ape_writer_set_wav_header(writer, header, header_bytes);
    if (code == NOXA_APE_OK) code = noxa_ape_writer_set_total_blocks(writer, data_bytes / align);
    if (code == NOXA_APE_OK) code = noxa_ape_writer_open_path(writer, argv[2], 0);
    /* The samples, in pieces of whole blocks. */
    piece = sizeof pcm / align * align;
    for (left = data_bytes / align * align; code == NOXA_APE_OK && left > 0;) {
        const uint32_t count = left < piece ? left : piece;
        if (fread(pcm, 1, count, in) != count) {
            fprintf(stderr, "%s: the data chunk ends early\n", argv[1]);
            code = NOXA_APE_ERROR_IO;
        } else {
            code = noxa_ape_writer_write(writer, pcm, count / align, NOXA_APE_PCM_PACKED);
            left -= count;
        }
    }
    /* Everything behind the samples (a part block, a pad byte, chunks) is
       kept as terminating bytes. */
    tail = header; /* stored already: its room is free again */
    while (code == NOXA_APE_OK && tail_bytes < MAX_STORED) {
        const size_t got = fread(tail + tail_bytes, 1, MAX_STORED - tail_bytes, in);
        if (got == 0) break;
        tail_bytes += (uint32_t)got;
    }
    if (code == NOXA_APE_OK && (ferror(in) || fgetc(in) != EOF)) code = NOXA_APE_ERROR_IO;
    if (code == NOXA_APE_OK) code = noxa_ape_writer_set_terminating_bytes(writer, tail, tail_bytes);
    if (code == NOXA_APE_OK) code = noxa_ape_writer_finish(writer);
    if (code != NOXA_APE_OK)
        fprintf(stderr, "%s: cannot encode to %s: %s\n", argv[1], argv[2], noxa_ape_error_text(code));
    noxa_ape_writer_destroy(writer);
    fclose(in);
    return code == NOXA_APE_OK ? 0 : 1;
}
