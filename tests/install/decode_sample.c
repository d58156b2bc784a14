/* An application of the installed package: loads the add-on into the
   stand-in host as a plugin, decodes a file through the host's plugin system
   and again through the add-on's own export, and checks that both deliver
   the whole length the file declares, with the same PCM.

   usage: decode_sample FILE [OUT.pcm]   (exit status 0 on success)
   The build gives the installed add-on's path as NOXA_APE_PLUGIN. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <noxa/noxa_standin.h>
#include <noxa_ape/noxa_ape.h>

enum { kChunk = 1 << 15 };

typedef struct Pcm {
    uint8_t* bytes;
    uint64_t size;
} Pcm;

/* Pulls the stream to its end; 0 when the host reports a failure. */
static int pull(uint32_t stream, Pcm* pcm) {
    static uint8_t chunk[kChunk];
    pcm->bytes = NULL;
    pcm->size = 0;
    for (;;) {
        const uint32_t result = NOXAS_StreamRead(stream, chunk, kChunk);
        if (result == 0xFFFFFFFFu) return 0;
        const uint32_t bytes = result & ~NOXAS_STREAM_ENDED;
        if (bytes > 0) {
            uint8_t* grown = realloc(pcm->bytes, (size_t)(pcm->size + bytes));
            if (!grown) return 0;
            memcpy(grown + pcm->size, chunk, bytes);
            pcm->bytes = grown;
            pcm->size += bytes;
        }
        if (result & NOXAS_STREAM_ENDED) return 1;
        if (bytes == 0) return 0; /* neither data nor an end: the stream is stuck */
    }
}

static int decode(uint32_t stream, const char* how, Pcm* pcm) {
    if (stream == 0) {
        fprintf(stderr, "decode_sample: %s: cannot open (error %d)\n", how, (int)NOXAS_ErrorGetCode());
        return 0;
    }
    const uint64_t declared = NOXAS_StreamGetLength(stream, NOXAS_POS_BYTE);
    const int pulled = pull(stream, pcm);
    NOXAS_StreamFree(stream);
    if (!pulled) {
        fprintf(stderr, "decode_sample: %s: read failed (error %d)\n", how, (int)NOXAS_ErrorGetCode());
        return 0;
    }
    if (declared == 0 || pcm->size != declared) {
        fprintf(stderr, "decode_sample: %s: %llu bytes decoded, the file declares %llu\n", how,
                (unsigned long long)pcm->size, (unsigned long long)declared);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: decode_sample FILE [OUT.pcm]\n");
        return 2;
    }
    const char* plugin = NOXA_APE_PLUGIN;
    const char* file = argv[1];
    if (NOXAS_PluginLoad(plugin) == 0) {
        fprintf(stderr, "decode_sample: %s: cannot load as a plugin (error %d)\n", plugin, (int)NOXAS_ErrorGetCode());
        return 1;
    }
    Pcm through_host, through_export;
    if (!decode(NOXAS_StreamCreateFile(0, file, 0, 0, 0), "through the host", &through_host)) return 1;
    if (!decode(NOXA_APE_StreamCreateFile(0, file, 0, 0, 0), "through the add-on's export", &through_export)) {
        return 1;
    }
    if (through_host.size != through_export.size ||
        memcmp(through_host.bytes, through_export.bytes, (size_t)through_host.size) != 0) {
        fprintf(stderr, "decode_sample: the host and the add-on's export deliver different PCM\n");
        return 1;
    }
    if (argc > 2) {
        FILE* out = fopen(argv[2], "wb");
        if (!out || fwrite(through_host.bytes, 1, (size_t)through_host.size, out) != through_host.size ||
            fclose(out) != 0) {
            fprintf(stderr, "decode_sample: %s: cannot write\n", argv[2]);
            return 1;
        }
    }
    if (NOXAS_StreamCount() != 0 || NOXAS_OpenFileCount() != 0) {
        fprintf(stderr, "decode_sample: streams or files left open\n");
        return 1;
    }
    printf("decode_sample: %s: %llu bytes of PCM\n", file, (unsigned long long)through_host.size);
    free(through_host.bytes);
    free(through_export.bytes);
    return 0;
}
