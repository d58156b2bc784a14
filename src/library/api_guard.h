#pragma once
// The C interface's one rule for exceptions: none leaves the library. A
// call's body runs inside guarded, which turns memory exhaustion into
// NOXA_APE_ERROR_NO_MEMORY and anything else into NOXA_APE_ERROR_INTERNAL.
#include <new>

#include "noxa_ape/noxa_ape_file.h"

namespace noxa_ape {

template <class Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return NOXA_APE_ERROR_NO_MEMORY;
    } catch (...) {
        return NOXA_APE_ERROR_INTERNAL;
    }
}

}  // namespace noxa_ape
