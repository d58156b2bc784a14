// The names of the C interface's result codes, and its version.
#include "noxa_ape/noxa_ape_file.h"
#include "noxa_ape/version.h"

extern "C" {

// Returns string literals, which live as long as the library is loaded: the caller must not free
// or change them, and may call this from several threads. The result is never null, so it can be
// passed straight to a print function.
NOXA_APE_FILE_API const char* noxa_ape_error_text(int code) {
    switch (code) {
        case NOXA_APE_OK: return "success";
        case NOXA_APE_DAMAGED: return "damaged audio was met (silence in its place)";
        case NOXA_APE_ERROR_ARGUMENT: return "an argument is null or out of range";
        case NOXA_APE_ERROR_NO_MEMORY: return "out of memory";
        case NOXA_APE_ERROR_OPEN: return "the file cannot be opened for reading";
        case NOXA_APE_ERROR_NOT_APE: return "not a Monkey's Audio file";
        case NOXA_APE_ERROR_BAD_HEADER: return "the file's headers are damaged";
        case NOXA_APE_ERROR_UNSUPPORTED: return "a version, format or size that cannot be decoded";
        case NOXA_APE_ERROR_IO: return "a read or seek failed, or the input ended early";
        case NOXA_APE_ERROR_RANGE: return "a position beyond the end";
        case NOXA_APE_ERROR_NOT_FOUND: return "no such item or tag";
        case NOXA_APE_ERROR_TAG_KEY: return "a tag key of the wrong length or characters, or reserved";
        case NOXA_APE_ERROR_TAG_VALUE: return "a tag value that is not UTF-8 text, or an unknown kind";
        case NOXA_APE_ERROR_TAG_SIZE: return "a tag above 16 MiB or 4096 items";
        case NOXA_APE_ERROR_DAMAGED_TAG: return "the file's APE tag is damaged";
        case NOXA_APE_ERROR_WRITE: return "the file could not be written; it is unchanged";
        case NOXA_APE_ERROR_INTERNAL: return "an internal error";
        // Takes a plain int, so any number can arrive; one without a case above leaves the switch
        // and gets the general text below.
        default: break;
    }
    return "unknown result code";
}

// The string is fixed when the library is built, so it tells which library is running, not which
// header the caller was compiled with.
NOXA_APE_FILE_API const char* noxa_ape_version(void) { return NOXA_APE_VERSION; }

}  // extern "C"
