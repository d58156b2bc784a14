#include <cstdint>
#include <cstdio>

#include "host/module_state.h"

// The host library's own exports, resolved through the dynamic linker.
extern "C" uint32_t NOXA_GetVersion();
extern "C" const void* NOXA_GetConfigPtr(uint32_t option);

namespace noxa_ape {
namespace {

constexpr uint32_t kRequiredHostVersion = 0x0204;  // 2.4, any 2.4.x.x
constexpr char kWrongVersionMessage[] = "NOXA_APE: Incorrect NOXA version (2.4 is required)";

ModuleState state;

// Runs when the library is loaded, before any export can be called. A host
// that does not fit leaves the add-on loaded but refusing every request.
__attribute__((constructor)) void set_up_module() {
    const uint32_t version = NOXA_GetVersion();
    state.host = static_cast<const HostApi*>(NOXA_GetConfigPtr(kHostApiConfig));
    bool usable = (version >> 16) == kRequiredHostVersion && state.host != nullptr;
    state.host_jni = static_cast<const HostJniApi*>(NOXA_GetConfigPtr(kHostJniApiConfig));
    usable = usable && state.host_jni != nullptr;
    // A table without an operation the add-on calls would crash later.
    usable = usable && state.host->complete() && state.host_jni->complete();
    state.usable = usable;
    if (!usable) {
        // Best effort: without standard error there is nobody to tell.
        (void)std::fputs(kWrongVersionMessage, stderr);
        (void)std::fflush(stderr);
    }
}

}  // namespace

const ModuleState& module_state() { return state; }

}  // namespace noxa_ape
