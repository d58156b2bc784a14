/* Monkey's Audio add-on for the NOXA audio library: the entry points that
   applications and the host's Java binding call. */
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

/* Plugin query of the host: face 0 gives the plugin information record,
   face 1 the stream-creation function (file, flags) -> handle; null for any
   other face, and for every face when the host version is not 2.4. */
NOXA_APE_API const void* NOXAplugin(uint32_t face);

/* Opens a file by name (memory 0), a memory block (memory nonzero) through
   the host's file layer and creates a decoding stream. Flag 0x100 asks for
   32-bit float samples. Returns the stream handle, or 0 with the host's
   error set (41: not a Monkey's Audio file, 43: host version not 2.4). */
NOXA_APE_API uint32_t NOXA_APE_StreamCreateFile(int32_t memory, const void* file, uint64_t offset,
                                                uint64_t length, uint32_t flags);

/* Creates a decoding stream over file procedures supplied by the caller;
   system must be 0 (error 20 otherwise). */
NOXA_APE_API uint32_t NOXA_APE_StreamCreateFileUser(uint32_t system, uint32_t flags, const void* procedures,
                                                    void* user);

/* The native methods of the Java class com.noxa.ape.NOXA_APE. The Java VM's
   types are passed through untouched, so they are declared here by their
   sizes only: environment, class and objects are pointers, jlong is 64-bit
   and jint 32-bit. */
NOXA_APE_API int32_t Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFile(void* env, void* cls, void* file,
                                                                            int64_t offset, int64_t length,
                                                                            int32_t flags);
NOXA_APE_API int32_t Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFileUser(void* env, void* cls,
                                                                                int32_t system, int32_t flags,
                                                                                void* procedures, void* user);

#ifdef __cplusplus
}
#endif

#endif
