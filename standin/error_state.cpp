/*
 * Stores the error code per thread, so threads cannot overwrite each other's.
 */
#include "host_state.h"

namespace noxa_standin {
namespace {

thread_local int32_t last_error = 0;

}  // namespace

void set_error(int32_t code) { last_error = code; }
int32_t error_code() { return last_error; }

}  // namespace noxa_standin
