/* A small stand-in for the NOXA host library: enough of the host for its
   add-ons to be loaded, handed files and pulled from, the way applications
   use the real one. Besides the two host exports it offers applications the
   NOXAS_ API below. */
#ifndef NOXA_NOXA_STANDIN_H
#define NOXA_NOXA_STANDIN_H

#include <stdint.h>

#define NOXAS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The host exports an add-on imports. */
NOXAS_API uint32_t NOXA_GetVersion(void);
NOXAS_API const void* NOXA_GetConfigPtr(uint32_t option);

/* Error numbers of this host (per thread, like the real one). */
enum {
    NOXAS_OK = 0,
    NOXAS_ERROR_MEM = 1,
    NOXAS_ERROR_FILEOPEN = 2,
    NOXAS_ERROR_HANDLE = 5,
    NOXAS_ERROR_FORMAT = 6,
    NOXAS_ERROR_POSITION = 7,
    NOXAS_ERROR_ILLPARAM = 20,
    NOXAS_ERROR_NOTAVAIL = 37,
    NOXAS_ERROR_FILEFORM = 41,
    NOXAS_ERROR_VERSION = 43,
};

/* Creation flags and file flags this host knows. */
#define NOXAS_SAMPLE_8BITS 0x1
#define NOXAS_SAMPLE_FLOAT 0x100
#define NOXAS_FILE_BUFFERED 0x1       /* file flag: a push stream without random access */
#define NOXAS_STREAM_RESTRATE 0x80000 /* creation flag, reported as file flag and stream flag */
#define NOXAS_FILE_JAVA 0x11111111    /* memory argument: file is a Java object */
#define NOXAS_POS_BYTE 0

/* The version this host reports, default 0x02040000 (2.4). Set it before an
   add-on is loaded: add-ons check it once, at load time. */
NOXAS_API void NOXAS_SetVersion(uint32_t version);
/* Makes NOXA_GetConfigPtr(option) answer null (available 0) or the table. */
NOXAS_API void NOXAS_SetConfigAvailable(uint32_t option, int32_t available);

NOXAS_API int32_t NOXAS_ErrorGetCode(void);

/* File procedures of the user-file interface. A null seek procedure makes
   the file a buffered push stream (file flag NOXAS_FILE_BUFFERED). */
typedef struct NoxasFileProcs {
    void (*close)(void* user);
    uint64_t (*length)(void* user);
    uint32_t (*read)(void* buffer, uint32_t length, void* user);
    int32_t (*seek)(uint64_t offset, void* user);
} NoxasFileProcs;

/* Plugin information record of NOXAplugin(0), as the host reads it, in the
   platform's C layout (with 8-byte addresses the type is padded to 8 bytes). */
typedef struct NoxasPluginFormat {
    uint32_t type;
    const char* name;
    const char* extensions;
} NoxasPluginFormat;

typedef struct NoxasPluginInfo {
    uint32_t version;
    uint32_t format_count;
    const NoxasPluginFormat* formats;
} NoxasPluginInfo;

/* Loads an add-on by path and registers its creation function
   (NOXAplugin(1)). Returns a plugin handle, 0 on failure (error 2: cannot
   load, 41: not a usable plugin). Loading the same path twice gives the same
   handle. */
NOXAS_API uint32_t NOXAS_PluginLoad(const char* path);
NOXAS_API const NoxasPluginInfo* NOXAS_PluginGetInfo(uint32_t plugin);

/* Opens a file by name (memory 0) or a memory block (memory nonzero) with
   offset and length (0: to the end) and offers it to every loaded plugin in
   turn. Returns the stream handle, 0 on failure. */
NOXAS_API uint32_t NOXAS_StreamCreateFile(int32_t memory, const void* file, uint64_t offset, uint64_t length,
                                          uint32_t flags);
NOXAS_API uint32_t NOXAS_StreamCreateFileUser(uint32_t system, uint32_t flags, const NoxasFileProcs* procs, void* user);

/* Pulls up to length bytes through the stream's sample callback and returns
   its result unchanged: bytes written, plus NOXAS_STREAM_ENDED once the
   stream has ended. 0xFFFFFFFF for an unknown handle. */
#define NOXAS_STREAM_ENDED 0x80000000u
NOXAS_API uint32_t NOXAS_StreamRead(uint32_t handle, void* buffer, uint32_t length);

/* The stream's length callback; all bits set on failure. */
NOXAS_API uint64_t NOXAS_StreamGetLength(uint32_t handle, uint32_t mode);

/* Asks can_set_position, then set_position. Returns 1 on success; the
   set_position result goes to *result (if given). */
NOXAS_API int32_t NOXAS_StreamSetPosition(uint32_t handle, uint64_t position, uint32_t mode, uint64_t* result);

/* Stream information: what the host knows, completed by the plugin. */
typedef struct NoxasStreamInfo {
    uint32_t frequency;
    uint32_t channels;
    uint32_t flags;
    uint32_t type;
    uint32_t resolution;
    uint32_t plugin;
} NoxasStreamInfo;
NOXAS_API int32_t NOXAS_StreamGetInfo(uint32_t handle, NoxasStreamInfo* info);

/* Frees the stream through its free callback, then closes its file. */
NOXAS_API int32_t NOXAS_StreamFree(uint32_t handle);

/* Bookkeeping for tests: streams alive and host files open. */
NOXAS_API uint32_t NOXAS_StreamCount(void);
NOXAS_API uint32_t NOXAS_OpenFileCount(void);

#ifdef __cplusplus
}
#endif

#endif
