/* Monkey's Audio add-on for the NOXA audio library: the entry points that
   applications and the host's Java binding call.

   Errors. A call that fails returns 0 (null for NOXAplugin) and leaves the
   reason in the host's error code, read through the host's error query on
   the same thread right after the call. The codes are the host's:
     0  no error (also set by every creation that succeeds)
     7  position at or past the end, or a seek the decoder cannot make
    20  user-file system other than 0
    37  length or position mode other than bytes
    41  the file is refused: not Monkey's Audio, not starting with its magic
        (for example behind an ID3v2 tag), damaged beyond opening, a buffered
        push file without random access, or more than 3 bytes per sample
        without float output
    43  the add-on is unusable: the host is not of version 2.4 (or lacks an
        operation the add-on calls); reported by every creation entry
   and whatever the host's file layer or stream registration reports for
   its own failures.

   Ownership. A created stream is the host's: free it with the host's
   stream-free call, which releases the decoder, its memory and the file
   the stream reads. A refused call leaves nothing open and nothing
   allocated: a file an export opened for the call is closed again before
   it returns. The file stays in use while the stream lives (a memory block
   must stay valid and unchanged until the stream is freed, unless the host
   copies it).

   Threads. The add-on checks the host once, while it is loaded, and only
   reads that result afterwards; it takes no lock. Every function below may
   be called from several threads at once; each call creates its own
   stream. Streams are independent, so different streams may decode on
   different threads at the same time; the host's calls for one stream must
   not overlap (the host serialises them).

   Stream format. Flag 0x100 asks for 32-bit float samples. Without it the
   host receives 16-bit samples; 8-bit files come as 8-bit (the stream is
   registered with flag 0x1) and 24-bit files as their upper 16 bits; files
   of 4 bytes per sample need float (41 otherwise). Caller flags outside
   0x3F24019C are not passed on to the host. */
#ifndef NOXA_APE_NOXA_APE_H
#define NOXA_APE_NOXA_APE_H

#include <stdint.h>

#if defined(NOXA_APE_BUILDING)
#define NOXA_APE_API __attribute__((visibility("default")))
#else
#define NOXA_APE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Plugin query of the host's plugin system: face 0 gives the constant
   plugin information record (one format, "Monkey's Audio", "*.ape;*.mac"),
   face 1 the stream-creation function uint32_t (*)(file, flags) -> handle;
   null for any other face, and for every face when the add-on is unusable.
   Sets no error. The record and the function live as long as the add-on is
   loaded; nothing is owned by the caller.
   The creation function takes a host file that the host's plugin system has
   opened, reads it from its current position, and never closes it: on
   success it is handed to the new stream, on failure (0: 41, 43, or the
   host's own error from stream registration) it is still open and still
   the caller's. */
NOXA_APE_API const void* NOXAplugin(uint32_t face);

/* Opens a file by name (memory 0: file is a NUL-terminated path) or a
   memory block (memory nonzero: file is its address) through the host's
   file layer, offset and length selecting part of it as the host's file
   layer defines, and creates a decoding stream over it. (The value
   0x11111111 for memory is the Java entry's marker for a Java file object.)
   Returns the stream handle, owned by the host as described above.
   Failures, each returning 0 with nothing left open:
     43  unusable add-on; nothing is opened
     the host's error when its file layer cannot open the file
     41  the file is refused; the file opened for the call is closed again
     the host's error when it refuses to register the stream; the file is
         closed again */
NOXA_APE_API uint32_t NOXA_APE_StreamCreateFile(int32_t memory, const void* file, uint64_t offset, uint64_t length,
                                                uint32_t flags);

/* Creates a decoding stream over file procedures supplied by the caller
   (the host's user-file procedure table; user is handed back to every
   procedure), read through the host's file layer from its current
   position. Returns the stream handle, owned by the host: freeing the
   stream closes the file, which calls the close procedure.
   Failures, each returning 0 with nothing left open:
     43  unusable add-on; no procedure is called
     20  system other than 0; no procedure is called
     the host's error when its file layer cannot open the file
     41  the file is refused; the file is closed again through the host,
         whose file layer then calls the close procedure
     the host's error when it refuses to register the stream; the file is
         closed again, as for 41 */
NOXA_APE_API uint32_t NOXA_APE_StreamCreateFileUser(uint32_t system, uint32_t flags, const void* procedures,
                                                    void* user);

/* The native methods of the Java class com.noxa.ape.NOXA_APE. The Java VM's
   types are passed through untouched, so they are declared here by their
   sizes only: environment, class and objects are pointers, jlong is 64-bit
   and jint 32-bit. Called by the VM on the calling Java thread; several
   threads may call them at once. The stream handle comes back as a jint
   (the same 32 bits).
   ..._StreamCreateFile: NOXA_APE_StreamCreateFile with the Java file object
   (a path String or a direct ByteBuffer, as the host's binding accepts);
   the same ownership and errors.
   ..._StreamCreateFileUser: wraps the Java procedures and user objects in a
   bridge of the host's Java binding, then NOXA_APE_StreamCreateFileUser
   over it. On success the bridge belongs to the stream and is released with
   it; on every failure it is released before the call returns. Errors: 43
   (nothing touched), the binding's error when the bridge cannot be made,
   then those of NOXA_APE_StreamCreateFileUser. */
NOXA_APE_API int32_t Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFile(void* env, void* cls, void* file,
                                                                             int64_t offset, int64_t length,
                                                                             int32_t flags);
NOXA_APE_API int32_t Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFileUser(void* env, void* cls, int32_t system,
                                                                                 int32_t flags, void* procedures,
                                                                                 void* user);

#ifdef __cplusplus
}
#endif

#endif
