#pragma once
#include <cstdint>

namespace noxa_ape {

// Outcomes of encoding; ok is 0.
enum class EncodeStatus : int32_t {
    ok = 0,
    bad_format,       // not 8/16/24 bits, not 1 or 2 channels, rate 0 or negative
    bad_level,        // not 1000, 2000, 3000, 4000 or 5000
    bad_argument,     // a null pointer, threads < 1, a stored header above the format's limit
    too_long,         // more PCM than the format (or the declared length) can hold
    length_mismatch,  // finish before the declared number of blocks arrived
    write_failed,     // the sink refused bytes
    out_of_memory,
    spent,  // a call after finish or after a failure
};

// A short English description ("the sink refused bytes", ...).
const char* encode_status_text(EncodeStatus status);

}  // namespace noxa_ape
