/* decode_to_wav IN.ape OUT.wav: gives back the WAV file a Monkey's Audio
   file was made from, at the file's own sample width: the WAV header its
   encoder stored (or a new 44-byte one when it stored none), the PCM, then
   the bytes that followed the audio. Damaged frames come out as silence and
   are named on standard error; the exit status is then 1. */
#include <stdio.h>
#include <stdlib.h>

#include "noxa_ape/noxa_ape_file.h"

static void put_u32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* The canonical header of a PCM WAV file with data_bytes of samples. */
static void new_header(const noxa_ape_info* info, uint32_t data_bytes, unsigned char header[44]) {
    static const unsigned char layout[44] = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                             ' ', 16,  0,   0,   0, 1, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                                             0,   0,   0,   0,   0, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    for (int i = 0; i < 44; ++i) header[i] = layout[i];
    put_u32(header + 4, 36 + data_bytes + (data_bytes & 1));
    header[22] = (unsigned char)info->channels;
    put_u32(header + 24, (uint32_t)info->sample_rate);
    put_u32(header + 28, (uint32_t)info->sample_rate * (uint32_t)info->block_bytes);
    header[32] = (unsigned char)info->block_bytes;
    header[34] = (unsigned char)info->bits_per_sample;
    put_u32(header + 40, data_bytes);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: decode_to_wav IN.ape OUT.wav\n");
        return 2;
    }
    noxa_ape_reader* reader = NULL;
    int code = noxa_ape_reader_open_path(argv[1], &reader);
    if (code != NOXA_APE_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], noxa_ape_error_text(code));
        return 1;
    }
    noxa_ape_info info;
    noxa_ape_reader_info(reader, &info);
    FILE* out = fopen(argv[2], "wb");
    static unsigned char pcm[1 << 16];
    const uint32_t piece = sizeof pcm / (uint32_t)info.block_bytes;
    const uint8_t* stored = NULL;
    uint32_t stored_bytes = 0;
    int failed = out == NULL;
    int damaged = 0;
    if (noxa_ape_reader_wav_header(reader, &stored, &stored_bytes) == NOXA_APE_OK) {
        failed = failed || fwrite(stored, 1, stored_bytes, out) != stored_bytes;
    } else {
        unsigned char header[44];
        new_header(&info, (uint32_t)(info.total_blocks * info.block_bytes), header);
        failed = failed || fwrite(header, 1, 44, out) != 44;
    }
    for (uint32_t got = 1; !failed && got > 0;) {
        code = noxa_ape_reader_read(reader, pcm, piece, NOXA_APE_PCM_PACKED, &got);
        if (code == NOXA_APE_DAMAGED) {
            fprintf(stderr, "%s: frame %d is damaged (silence in its place)\n", argv[1],
                    (int)noxa_ape_reader_damaged_frame(reader));
            damaged = 1;
            code = NOXA_APE_OK;
        }
        failed = code != NOXA_APE_OK || fwrite(pcm, (size_t)info.block_bytes, got, out) != got;
    }
    /* The bytes behind the audio belong after a stored header; a new one
       gets the pad byte that odd data needs instead. */
    for (uint64_t at = 0, copied = 1; !failed && stored != NULL && copied > 0; at += copied) {
        uint32_t count = 0;
        code = noxa_ape_reader_terminating_bytes(reader, at, pcm, sizeof pcm, &count);
        copied = count;
        failed = code != NOXA_APE_OK || fwrite(pcm, 1, count, out) != count;
    }
    if (!failed && stored == NULL && ((info.total_blocks * info.block_bytes) & 1)) failed = fputc(0, out) == EOF;
    if (out != NULL && fclose(out) != 0) failed = 1;
    if (failed) fprintf(stderr, "%s: cannot decode to %s\n", argv[1], argv[2]);
    noxa_ape_reader_destroy(reader);
    return failed || damaged;
}
