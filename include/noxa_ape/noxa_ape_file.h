/* libnoxa_ape_file: reading, seeking, verifying and tagging Monkey's Audio
   files (.ape, .mac) of every format generation, and writing files of the
   current one (3.99), without any host library.
   This header is the library's contract; it compiles as C99 and as C++.

   Conventions.
   - Every function that can fail returns an int: NOXA_APE_OK (0) on
     success, a negative NOXA_APE_ERROR_... code on failure, and, where said,
     the positive NOXA_APE_DAMAGED for a success that met damage (the call
     did its work; some audio came out as silence). noxa_ape_error_text
     names every code. Arguments are checked on entry: a null pointer where
     an object is required, or a value out of range, gives
     NOXA_APE_ERROR_ARGUMENT and changes nothing.
   - Handles are opaque and owned by the caller until passed to their
     destroy function, which accepts null. Pointers a function hands back
     (strings, bytes, lists) belong to the handle they came from and stay
     valid until that handle is destroyed, unless a function says less.
   - A failed call leaves nothing allocated and nothing open, and its output
     handle (if any) set to null. (A writer is the one handle a failure can
     change: see "Writing" for the calls that spend it.)
   - Threads: calls share no state but tables the library fills once,
     safely, on first use (the processor's filter kernels). Distinct handles
     may be used on different threads at the same time; calls on one handle
     must not overlap (the caller serialises them). A
     reader's caller callbacks are called only from within calls on that
     reader, never two at a time (see noxa_ape_reader_verify for the
     threads they may then run on); a writer's only from within calls on
     that writer, on the thread that made the call.
   - Positions and lengths are 64-bit on every platform. No exception or C++
     type crosses this interface; memory exhaustion is
     NOXA_APE_ERROR_NO_MEMORY.
   - Damaged or hostile input gives an error code or NOXA_APE_DAMAGED,
     never a crash, a hang or an allocation out of proportion to the file.

   Symbols are versioned (NOXA_APE_FILE_1) and the SONAME is
   libnoxa_ape_file.so.1: functions are only ever added within a major
   version, and the structures below keep their layout. Handles of a new
   kind come with functions of their own under the same conventions. */
#ifndef NOXA_APE_NOXA_APE_FILE_H
#define NOXA_APE_NOXA_APE_FILE_H

#include <stddef.h>
#include <stdint.h>

#if defined(NOXA_APE_FILE_BUILDING)
#define NOXA_APE_FILE_API __attribute__((visibility("default")))
#else
#define NOXA_APE_FILE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes --------------------------------------------------- */

#define NOXA_APE_OK 0
/* Success, but damaged audio was met: a read delivered silence for the
   blocks of a damaged frame, or verify found damaged frames or a digest
   that does not match. */
#define NOXA_APE_DAMAGED 1
#define NOXA_APE_ERROR_ARGUMENT (-1)     /* a null pointer, a value out of range */
#define NOXA_APE_ERROR_NO_MEMORY (-2)    /* memory (or a thread) could not be had */
#define NOXA_APE_ERROR_OPEN (-3)         /* the path cannot be opened for reading (or is not a file) */
#define NOXA_APE_ERROR_NOT_APE (-4)      /* no Monkey's Audio stream in the input */
#define NOXA_APE_ERROR_BAD_HEADER (-5)   /* the stream's headers are damaged beyond use */
#define NOXA_APE_ERROR_UNSUPPORTED (-6)  /* a version, format or size no decoder accepts */
#define NOXA_APE_ERROR_IO (-7)           /* a read or seek failed, or the input ended where data must be */
#define NOXA_APE_ERROR_RANGE (-8)        /* a block or offset beyond the end */
#define NOXA_APE_ERROR_NOT_FOUND (-9)    /* no such tag item, no ID3v1 tag */
#define NOXA_APE_ERROR_TAG_KEY (-10)     /* a key of the wrong length or characters, or reserved */
#define NOXA_APE_ERROR_TAG_VALUE (-11)   /* text or a link that is not UTF-8, or a kind out of range */
#define NOXA_APE_ERROR_TAG_SIZE (-12)    /* a tag above 16 MiB or 4096 items */
#define NOXA_APE_ERROR_DAMAGED_TAG (-13) /* the file's APE tag is damaged, so it cannot be replaced */
#define NOXA_APE_ERROR_WRITE (-14)       /* a file could not be written (it is unchanged), or output callbacks failed */
#define NOXA_APE_ERROR_INTERNAL (-15)    /* an unexpected failure inside the library */
#define NOXA_APE_ERROR_FORMAT (-16)      /* not 8, 16 or 24-bit samples, 1 or 2 channels, a rate above 0 */
#define NOXA_APE_ERROR_LEVEL (-17)       /* a level other than 1000, 2000, 3000, 4000 or 5000 */
#define NOXA_APE_ERROR_TOO_LONG (-18)    /* more audio than announced, or than the format can hold */
#define NOXA_APE_ERROR_LENGTH (-19)      /* a writer finished before the blocks it announced came */
#define NOXA_APE_ERROR_SAMPLE (-20)      /* a sample beyond the format's range, or a NaN */
#define NOXA_APE_ERROR_EXISTS (-21)      /* a file is at the path (and replacing it was not asked) */
#define NOXA_APE_ERROR_ORDER (-22)       /* a call out of order: too early, or too late, for it */
#define NOXA_APE_ERROR_SPENT (-23)       /* the writer finished or failed: only destroy remains */

/* A short English description of code, such as "a read or seek failed";
   "unknown result code" for a value that is none of the above. The string
   is constant and lives as long as the library. */
NOXA_APE_FILE_API const char* noxa_ape_error_text(int code);

/* The package version, "MAJOR.MINOR.PATCH" (constant); the ABI is the
   SONAME's number. */
NOXA_APE_FILE_API const char* noxa_ape_version(void);

/* ---- Opening --------------------------------------------------------- */

typedef struct noxa_ape_reader noxa_ape_reader;

/* Caller callbacks for input from anywhere (a network, an archive). user is
   handed back to each. The reader keeps a copy of the structure. */
typedef struct noxa_ape_io {
    /* Reads up to count bytes at the current position into buffer; returns
       the count read (0 at the end of the input), or -1 on failure. */
    int32_t (*read)(void* user, void* buffer, int32_t count);
    /* Moves to position, counted from the start; 0 on success, nonzero on
       failure (for a position beyond the end as well, or not: reads there
       then deliver 0). */
    int (*seek)(void* user, int64_t position);
    /* The input's length in bytes, or -1 when unknown. May be null: unknown.
       Without a length, tags (found from the end) are not read. */
    int64_t (*size)(void* user);
} noxa_ape_io;

/* Each opens a reader positioned at the first block, or fails with nothing
   open and *reader set to null. The file may begin with an ID3v2 tag (or
   up to 1 MiB of other bytes) in front of the stream.
   Errors: ARGUMENT (a null pointer, or io without read or seek), OPEN
   (path only), NOT_APE, BAD_HEADER, UNSUPPORTED (a version no decoder
   reads, channels other than 1 or 2, samples other than 8, 16 or 24 bits,
   or compressed data reaching further than the 4 GiB seek table can
   address),
   IO (the input failed while its headers were read), NO_MEMORY.

   _open_path: the reader opens and owns the file; it is closed by
   noxa_ape_reader_destroy.
   _open_memory: the reader borrows size bytes at data, which must stay
   valid and unchanged until the reader is destroyed.
   _open_io: the reader calls io's functions with user until it is
   destroyed; closing the input after that is the caller's. */
NOXA_APE_FILE_API int noxa_ape_reader_open_path(const char* path, noxa_ape_reader** reader);
NOXA_APE_FILE_API int noxa_ape_reader_open_memory(const void* data, uint64_t size, noxa_ape_reader** reader);
NOXA_APE_FILE_API int noxa_ape_reader_open_io(const noxa_ape_io* io, void* user, noxa_ape_reader** reader);

/* Releases the reader, its memory and the file it opened (not an input
   given as memory or callbacks). Null is accepted. */
NOXA_APE_FILE_API void noxa_ape_reader_destroy(noxa_ape_reader* reader);

/* ---- Information ----------------------------------------------------- */

typedef struct noxa_ape_info {
    int32_t version;           /* format generation, 3990 for 3.99 */
    int32_t compression_level; /* 1000 (fast) to 5000 (insane) */
    int32_t sample_rate;       /* Hz */
    int32_t channels;
    int32_t bits_per_sample; /* 8 (unsigned in the packed layout), 16 or 24 */
    int32_t block_bytes;     /* bytes of one block in the packed layout */
    int64_t total_blocks;    /* blocks (one sample per channel) in the file */
    int32_t total_frames;
    int32_t blocks_per_frame; /* every frame but the last */
    int32_t final_frame_blocks;
    int32_t has_md5;                    /* 1: an MD5 digest of the file is stored (3980 and later) */
    int64_t length_ms;                  /* total_blocks at the sample rate, rounded down */
    int64_t stream_offset;              /* bytes in front of the stream (an ID3v2 tag) */
    uint32_t wav_header_bytes;          /* the stored WAV header's size; 0 when none is stored */
    uint32_t terminating_bytes;         /* bytes that followed the audio, as declared */
    uint32_t terminating_bytes_present; /* how many of them the file holds */
    uint32_t reserved;                  /* 0 */
} noxa_ape_info;

/* Fills *info. Errors: ARGUMENT. */
NOXA_APE_FILE_API int noxa_ape_reader_info(const noxa_ape_reader* reader, noxa_ape_info* info);

/* The WAV header the encoder stored (every byte of the WAV file in front of
   its first sample), so that a caller can give back the original file:
   this header, the packed PCM, then the terminating bytes. *bytes points
   into the reader. Errors: ARGUMENT; NOT_FOUND when the file stores none
   (its encoder was told not to: write a header of your own). */
NOXA_APE_FILE_API int noxa_ape_reader_wav_header(const noxa_ape_reader* reader, const uint8_t** bytes, uint32_t* size);

/* Copies up to count of the terminating bytes from offset on (of the
   terminating_bytes_present) into buffer; *copied receives how many. Does
   not move the read position. Errors: ARGUMENT; RANGE for an offset beyond
   them; IO when the input fails. */
NOXA_APE_FILE_API int noxa_ape_reader_terminating_bytes(noxa_ape_reader* reader, uint64_t offset, void* buffer,
                                                        uint32_t count, uint32_t* copied);

/* ---- Reading --------------------------------------------------------- */

/* Layouts of interleaved PCM (channel 0, then 1, ... for each block). */
#define NOXA_APE_PCM_PACKED 0  /* as the WAV file held it: little-endian, 8-bit unsigned, wider signed */
#define NOXA_APE_PCM_INT32 1   /* int32_t in native byte order: the sample's value, 8-bit centred on 0 */
#define NOXA_APE_PCM_FLOAT32 2 /* float: the value over 2^(bits - 1), from -1 up to (not including) 1 */

/* Bytes of one block in layout; 0 for an unknown layout or a null reader. */
NOXA_APE_FILE_API uint32_t noxa_ape_reader_block_bytes(const noxa_ape_reader* reader, int layout);

/* Reads up to blocks blocks from the read position into buffer (room for
   blocks * noxa_ape_reader_block_bytes(reader, layout) bytes) and moves the
   position past them; *blocks_read receives the count (0 at the end).
   Every frame is checked against its CRC on the way. When blocks of a
   damaged frame are among those read, they are silence, the read ends with
   that frame's last block (or earlier, at blocks), and it returns
   NOXA_APE_DAMAGED with noxa_ape_reader_damaged_frame naming the frame;
   the next read goes on after it, so playback continues.
   Returns OK or DAMAGED; errors: ARGUMENT; IO when the input failed so that
   decoding cannot go on (the blocks before it are delivered and counted in
   *blocks_read); NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_reader_read(noxa_ape_reader* reader, void* buffer, uint32_t blocks, int layout,
                                           uint32_t* blocks_read);

/* The frame the last read that returned NOXA_APE_DAMAGED ended with; -1
   after any other read or a seek. */
NOXA_APE_FILE_API int32_t noxa_ape_reader_damaged_frame(const noxa_ape_reader* reader);

/* Moves the read position to block (0 to total_blocks; total_blocks is the
   end). The next read starts exactly there. Errors: ARGUMENT, RANGE (the
   position is unchanged), IO. */
NOXA_APE_FILE_API int noxa_ape_reader_seek(noxa_ape_reader* reader, int64_t block);

/* The read position, in blocks; -1 for a null reader. */
NOXA_APE_FILE_API int64_t noxa_ape_reader_tell(const noxa_ape_reader* reader);

/* ---- Verifying ------------------------------------------------------- */

#define NOXA_APE_MD5_ABSENT 0 /* no digest stored (an older file, or left blank by its writer) */
#define NOXA_APE_MD5_MATCH 1
#define NOXA_APE_MD5_MISMATCH 2 /* the file's bytes differ from those encoded (or it is cut short) */

typedef struct noxa_ape_verify_result {
    int64_t blocks_checked; /* blocks decoded (total_blocks unless decoding stopped) */
    int32_t md5;            /* NOXA_APE_MD5_... */
    uint32_t damaged_frame_count;
    const int32_t* damaged_frames; /* ascending; null when none; owned by the reader, valid until its next verify */
} noxa_ape_verify_result;

/* Decodes the whole file, checking every frame against its CRC, and checks
   the stored MD5 digest (when there is one) over the stored header, the
   frames, the terminating bytes and the headers. threads > 1 decodes frames
   on that many threads at once (the result is the same for any count);
   threads <= 1 decodes on the calling thread. The read position is
   unchanged. For a reader over callbacks, the callbacks are then called
   from the library's threads as well, still never two at a time.
   Returns OK when every frame and the digest passed, DAMAGED when not
   (*result says what), or an error with *result as far as it got: ARGUMENT,
   IO (the input failed), NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_reader_verify(noxa_ape_reader* reader, int32_t threads, noxa_ape_verify_result* result);

/* ---- Tags ------------------------------------------------------------ */

typedef struct noxa_ape_tags noxa_ape_tags;

/* Kinds of APE tag item value. */
#define NOXA_APE_ITEM_TEXT 0     /* UTF-8; a list of values is joined with NUL bytes */
#define NOXA_APE_ITEM_BINARY 1   /* bytes (a cover picture, say) */
#define NOXA_APE_ITEM_LOCATOR 2  /* a link, UTF-8 */
#define NOXA_APE_ITEM_RESERVED 3 /* the format's fourth kind; read as bytes */

typedef struct noxa_ape_tag_item {
    const char* key; /* NUL-terminated printable ASCII */
    int32_t kind;    /* NOXA_APE_ITEM_... */
    uint32_t value_bytes;
    const uint8_t* value; /* value_bytes bytes, followed by one NUL not counted (so text reads as a C string) */
} noxa_ape_tag_item;

#define NOXA_APE_TAG_NONE 0
#define NOXA_APE_TAG_APEV1 1000
#define NOXA_APE_TAG_APEV2 2000
#define NOXA_APE_TAG_DAMAGED (-1) /* present, but refused whole: an item runs past it, a size beyond the file, ... */

/* What kind of APE tag the file has (NOXA_APE_TAG_...); NONE for a null
   reader or an input of unknown length. */
NOXA_APE_FILE_API int noxa_ape_reader_tag_state(const noxa_ape_reader* reader);

/* The items of the file's APE tag, read when the reader opened (empty when
   it has none or a damaged one). Owned by the reader; never null for a
   valid reader. */
NOXA_APE_FILE_API const noxa_ape_tags* noxa_ape_reader_tags(const noxa_ape_reader* reader);

/* An empty set of items to build, or a copy of one to change; null when
   memory is short (or tags is null for _copy). Release with
   noxa_ape_tags_destroy, which accepts null. */
NOXA_APE_FILE_API noxa_ape_tags* noxa_ape_tags_create(void);
NOXA_APE_FILE_API noxa_ape_tags* noxa_ape_tags_copy(const noxa_ape_tags* tags);
NOXA_APE_FILE_API void noxa_ape_tags_destroy(noxa_ape_tags* tags);

/* The number of items; 0 for null. */
NOXA_APE_FILE_API uint32_t noxa_ape_tags_count(const noxa_ape_tags* tags);

/* Item index (0 to count - 1, in the tag's order) into *item, whose
   pointers stay valid until tags is changed or destroyed. Errors: ARGUMENT,
   RANGE. */
NOXA_APE_FILE_API int noxa_ape_tags_item(const noxa_ape_tags* tags, uint32_t index, noxa_ape_tag_item* item);

/* The item whose key equals key in any ASCII case into *item, as above.
   Errors: ARGUMENT, NOT_FOUND. */
NOXA_APE_FILE_API int noxa_ape_tags_find(const noxa_ape_tags* tags, const char* key, noxa_ape_tag_item* item);

/* Sets the item key (replacing one of the same key in any case, in its
   place; otherwise appended) to value_bytes bytes at value (copied; value
   may be null when value_bytes is 0). Errors: ARGUMENT; TAG_KEY (a key is 2
   to 255 printable ASCII characters, and not "ID3", "TAG", "OggS" or "MP+");
   TAG_VALUE (text or a locator that is not UTF-8, a kind out of range);
   TAG_SIZE (the tag would pass 16 MiB or 4096 items); NO_MEMORY. On error
   tags is unchanged. */
NOXA_APE_FILE_API int noxa_ape_tags_set(noxa_ape_tags* tags, const char* key, int kind, const void* value,
                                        uint32_t value_bytes);

/* Removes the item key (any case). Errors: ARGUMENT, NOT_FOUND. */
NOXA_APE_FILE_API int noxa_ape_tags_remove(noxa_ape_tags* tags, const char* key);

/* Replaces the APE tag of the file at path with tags (APEv2, with header
   and footer; no items removes the tag). The audio is never written in
   place: the whole new file is written beside the old one under a hidden
   temporary name, flushed to the disk and renamed over it, so that an
   interruption at any moment leaves the old file or the new one, and the
   audio bytes are copied unchanged. An ID3v2 tag in front and an ID3v1 tag
   behind stay as they were. The new file takes the old one's permissions;
   other hard links to the old file keep the old one. A reader open on the
   file keeps reading the old one.
   Errors: ARGUMENT; OPEN (cannot be read); NOT_APE; DAMAGED_TAG (its APE
   tag is damaged, so where its audio ends is unknown); TAG_SIZE; WRITE
   (the file is as it was: the folder is not writable, the disk is full);
   NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_tags_write_to_file(const noxa_ape_tags* tags, const char* path);

/* The ID3v1 tag at the very end of a file, its fields as UTF-8 (from
   Latin-1), without trailing blanks. */
typedef struct noxa_ape_id3v1 {
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    const char* comment;
    int32_t track; /* 1 to 255 (ID3v1.1), 0 when none */
    int32_t genre; /* 0 to 254, -1 when none */
} noxa_ape_id3v1;

/* Fills *tag with strings owned by the reader. Errors: ARGUMENT, NOT_FOUND. */
NOXA_APE_FILE_API int noxa_ape_reader_id3v1(const noxa_ape_reader* reader, noxa_ape_id3v1* tag);

/* ---- Writing --------------------------------------------------------- */

/* A writer encodes PCM into a new file of the current generation (version
   3990), byte for byte as noxa-ape encode writes it, for any thread count.
   Its life, in order:
     1. noxa_ape_writer_create, with the format, level and threads;
     2. any of the _set_ functions (the stored WAV header and the announced
        length only until the first block is written);
     3. noxa_ape_writer_open_path or noxa_ape_writer_open_io, once: where the
        file goes, named before the audio so that it is written as it is
        encoded, in memory of a few frames whatever its length;
     4. noxa_ape_writer_write, any number of times, in any layout;
     5. noxa_ape_writer_finish, which completes the file (and for a path
        gives it its name);
     6. noxa_ape_writer_destroy, also at any step before.
   A call out of this order gives NOXA_APE_ERROR_ORDER and changes nothing.
   A write or finish that fails for any reason but ARGUMENT, ORDER or SAMPLE
   spends the writer: the file is abandoned (for a path, the temporary file
   is removed at once, and nothing is ever at the path), and every later
   call but destroy gives NOXA_APE_ERROR_SPENT. A finished writer is spent
   too. */

typedef struct noxa_ape_writer noxa_ape_writer;

/* Caller callbacks for output to anywhere that can go back to its start (a
   file of the caller's, a memory buffer, an archive member). user is handed
   back to each; the writer keeps a copy of the structure. The file's bytes
   arrive in order through write, in pieces of at most 1 MiB; at the end the
   writer seeks to 0 and writes the file's front again (its sizes, seek
   table and digest are known only then), and leaves the position there.
   Positions count from the writer's first byte. */
typedef struct noxa_ape_output_io {
    /* Writes count bytes (1 or more) at the current position; returns how
       many it wrote (1 to count: the writer calls again for the rest), or 0
       or less on failure. */
    int32_t (*write)(void* user, const void* bytes, int32_t count);
    /* Moves to position, within what was written; 0 on success, nonzero on
       failure. */
    int (*seek)(void* user, int64_t position);
} noxa_ape_output_io;

/* A writer for PCM of sample_rate Hz, channels channels (1 or 2) and
   bits_per_sample bits (8, 16 or 24), at compression level level (1000
   fast to 5000 insane). threads > 1 encodes frames on that many threads at
   once (more than 64 count as 64; each holds a frame of PCM, up to 7 MiB
   at level 5000), threads <= 1 on the calling thread: the file is the same
   for any count.
   By default no WAV header is stored (decoders make a 44-byte one), no
   terminating bytes or tag are written, and the length is unknown (the
   seek table is then reserved for 2 GiB of PCM, as files written from a
   pipe have it; more than it can index gives TOO_LONG).
   Errors: ARGUMENT (writer null), FORMAT, LEVEL, NO_MEMORY; *writer is then
   null. */
NOXA_APE_FILE_API int noxa_ape_writer_create(int32_t sample_rate, int32_t channels, int32_t bits_per_sample,
                                             int32_t level, int32_t threads, noxa_ape_writer** writer);

/* Releases the writer. An unfinished file is abandoned: for a path the
   temporary file is removed and the path is as it was; callbacks have
   received part of a file, which is the caller's to discard. Null is
   accepted. */
NOXA_APE_FILE_API void noxa_ape_writer_destroy(noxa_ape_writer* writer);

/* The bytes to store as the WAV header: every byte of the WAV file in front
   of its first sample, which decoders give back in front of the PCM. The
   library stores them as given (it does not read them); size 0 stores none.
   Copied. Before the first block only. Errors: ARGUMENT (size above 16 MiB,
   bytes null with a size), ORDER, SPENT, NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_writer_set_wav_header(noxa_ape_writer* writer, const void* bytes, uint32_t size);

/* The bytes that followed the PCM in the WAV file (chunks behind the data,
   a pad byte), stored after the audio and given back by decoders. Copied;
   size 0 stores none. Any time before finish. Errors: ARGUMENT (size above
   16 MiB, bytes null with a size), SPENT, NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_writer_set_terminating_bytes(noxa_ape_writer* writer, const void* bytes, uint32_t size);

/* Announces the blocks that will be written (0 to 2^31 - 1), so that the
   seek table has exactly their frames; -1 makes the length unknown again.
   finish then fails with LENGTH when fewer came, and a write beyond them
   with TOO_LONG. Before the first block only. Errors: ARGUMENT (below -1),
   TOO_LONG (above 2^31 - 1 blocks), ORDER, SPENT. */
NOXA_APE_FILE_API int noxa_ape_writer_set_total_blocks(noxa_ape_writer* writer, int64_t blocks);

/* The APE tag (version 2, with header and footer) to write behind the
   audio: tags's items as they are now (copied; tags may be changed or
   destroyed afterwards). Null, or a set without items, writes none. Any
   time before finish. Errors: ARGUMENT (writer null), TAG_SIZE (items
   read from a file beyond the limits), SPENT, NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_writer_set_tags(noxa_ape_writer* writer, const noxa_ape_tags* tags);

/* Flags of noxa_ape_writer_open_path. */
#define NOXA_APE_WRITE_REPLACE 1 /* a file at the path is replaced (by a new file: its other links keep it) */

/* The file goes to path. It is written under a hidden temporary name in
   path's folder (".NAME.write-PID-N", with the permissions of a new file),
   flushed to the disk by finish and only then given the name: so the name
   is never on a file that is not whole, and an interruption at any moment
   (a failure, a crash, destroy) leaves nothing at the path, or what was
   there. A process killed meanwhile leaves its temporary file behind.
   Without NOXA_APE_WRITE_REPLACE in flags, a file at the path is never
   replaced: EXISTS now, or at finish when one appeared meanwhile.
   Errors: ARGUMENT (a null pointer, an empty path, unknown flags), ORDER
   (an output is open already), EXISTS, WRITE (the folder cannot take a new
   file), SPENT, NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_writer_open_path(noxa_ape_writer* writer, const char* path, uint32_t flags);

/* The file goes to io's callbacks, called with user until the writer is
   finished or destroyed. Errors: ARGUMENT (a null pointer, io without
   write or seek), ORDER (an output is open already), SPENT, NO_MEMORY. */
NOXA_APE_FILE_API int noxa_ape_writer_open_io(noxa_ape_writer* writer, const noxa_ape_output_io* io, void* user);

/* Bytes of one block in layout (a NOXA_APE_PCM_ value); 0 for an unknown
   layout or a null writer. */
NOXA_APE_FILE_API uint32_t noxa_ape_writer_block_bytes(const noxa_ape_writer* writer, int layout);

/* Encodes blocks blocks of interleaved PCM at pcm (room for blocks *
   noxa_ape_writer_block_bytes(writer, layout) bytes) in layout:
   NOXA_APE_PCM_PACKED: as a WAV file holds it (little-endian; 8-bit
     unsigned, centred on 128), taken as it is;
   NOXA_APE_PCM_INT32: each sample's value, from -2^(bits - 1) to
     2^(bits - 1) - 1 (8-bit centred on 0); any other value is an error;
   NOXA_APE_PCM_FLOAT32: each value times 2^(bits - 1), rounded to the
     nearest integer (halves away from 0), then clamped to the range above:
     so the reader's floats come back exactly, 1.0 is the largest value and
     values beyond [-1, 1] clip; infinities clamp too, NaN is an error.
   The first write starts the file at the output. Blocks of a frame are
   encoded once the frame is full (on the workers with threads > 1), so a
   write returns before the output has all of them.
   Errors: ARGUMENT (a null pointer with blocks, an unknown layout), ORDER
   (no output open), SAMPLE (an int32 value out of range or a NaN: none of
   this call's blocks is written, and the writer goes on), TOO_LONG (more
   blocks than announced, or than the format can hold), WRITE, NO_MEMORY,
   SPENT. */
NOXA_APE_FILE_API int noxa_ape_writer_write(noxa_ape_writer* writer, const void* pcm, uint32_t blocks, int layout);

/* Blocks written so far; -1 for a null writer. */
NOXA_APE_FILE_API int64_t noxa_ape_writer_blocks_written(const noxa_ape_writer* writer);

/* Encodes the blocks that remain, writes the terminating bytes and the tag,
   and completes the file's front (sizes, seek table, MD5 digest of the
   stored header, audio, terminating bytes and front). For a path the file
   is then flushed to the disk, given its name and the folder flushed. The
   writer is spent afterwards, whatever the result. A file of no blocks is
   valid.
   Errors: ORDER (no output open; the writer is not spent), LENGTH (fewer
   blocks than announced), EXISTS (a file appeared at the path, and
   replacing was not asked: it is untouched), WRITE (the output failed; for
   a path, the disk or the folder refused the file and nothing is at the
   path, unless only the folder's last flush failed: the whole file is then
   at the path, though a crash could still lose its name), TOO_LONG,
   NO_MEMORY, SPENT, ARGUMENT (writer null). */
NOXA_APE_FILE_API int noxa_ape_writer_finish(noxa_ape_writer* writer);

#ifdef __cplusplus
}
#endif

#endif
