/*
 * Maps each encoding outcome to a fixed English text; the texts are string literals, so the
 * pointer stays valid and must not be freed.
 */
#include "encode_status.h"

namespace noxa_ape {

const char* encode_status_text(EncodeStatus status) {
    switch (status) {
        case EncodeStatus::ok: return "success";
        case EncodeStatus::bad_format:
            return "unsupported PCM format (8, 16 or 24-bit integer samples, 1 or 2 channels, a positive rate)";
        case EncodeStatus::bad_level: return "unsupported compression level (1000, 2000, 3000, 4000 or 5000)";
        case EncodeStatus::bad_argument: return "invalid argument";
        case EncodeStatus::too_long: return "more audio than the format can hold";
        case EncodeStatus::length_mismatch: return "fewer blocks than announced";
        case EncodeStatus::write_failed: return "the output could not be written";
        case EncodeStatus::out_of_memory: return "out of memory";
        case EncodeStatus::spent: return "the encoder has finished or failed";
    }
    // Reached only by values outside the enumeration; without a default label, compilers can warn
    // when a new status lacks its case.
    return "unknown status";
}

}  // namespace noxa_ape
