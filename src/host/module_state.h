#pragma once

#include "host/host_api.h"

namespace noxa_ape {

// What the add-on learnt from the host when it was loaded. Written once by
// the load-time set-up, read-only afterwards.
struct ModuleState {
    const HostApi* host = nullptr;
    const HostJniApi* host_jni = nullptr;
    bool usable = false;
};

const ModuleState& module_state();

}  // namespace noxa_ape
