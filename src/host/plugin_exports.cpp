// The add-on's outer surface: the plugin query, the two creation exports for
// applications and the JNI entry points of the host's Java binding.
#define NOXA_APE_BUILDING 1
#include "noxa_ape/noxa_ape.h"

#include <cstddef>
#include <cstdint>

#include "decode/decoder_factory.h"
#include "host/ape_stream.h"
#include "host/module_state.h"

namespace noxa_ape {
namespace {

// Binary layouts shared with the host's plugin system, in the platform's C
// layout. With 8-byte addresses the type word of a format is padded to 8
// bytes; the padding of these constant records is zero.
struct PluginFormat {
    uint32_t type;
    const char* name;
    const char* extensions;
};
static_assert(sizeof(void*) != 8 || (offsetof(PluginFormat, name) == 8 && offsetof(PluginFormat, extensions) == 16 &&
                                     sizeof(PluginFormat) == 24),
              "the host's 64-bit format record");
static_assert(sizeof(void*) != 4 || (offsetof(PluginFormat, name) == 4 && offsetof(PluginFormat, extensions) == 8 &&
                                     sizeof(PluginFormat) == 12),
              "the host's 32-bit format record");

struct PluginInfo {
    uint32_t version;
    uint32_t format_count;
    const PluginFormat* formats;
};
static_assert(offsetof(PluginInfo, format_count) == 4 && offsetof(PluginInfo, formats) == 8 &&
                  sizeof(PluginInfo) == 8 + sizeof(void*),
              "the host's plugin record");

constexpr uint32_t kAddOnVersion = 0x02040200;  // 2.4.2.0
const PluginFormat kFormats[] = {{kApeStreamType, "Monkey's Audio", "*.ape;*.mac"}};
const PluginInfo kPluginInfo = {kAddOnVersion, 1, kFormats};

std::unique_ptr<ApeDecoder> open_whole_file(ByteSource* source, void* /*context*/) {
    return open_decoder(source, nullptr);
}

// Reports 43 when the add-on refused the host at load; true when usable.
bool usable_or_report() {
    const ModuleState& module = module_state();
    if (module.usable) return true;
    if (module.host && module.host->has(HostApi::kSetError)) module.host->set_error(WrongHostVersion);
    return false;
}

// Creation through the host's own plugin system: the file is the host's and
// stays open whatever happens.
uint32_t plugin_create_stream(HostFile file, uint32_t flags) {
    if (!usable_or_report()) return 0;
    return create_ape_stream(*module_state().host, file, flags, &open_whole_file, nullptr);
}

// Creation over a file the export opened itself: closed again on failure.
uint32_t create_over_opened_file(HostFile file, uint32_t flags) {
    const HostApi& host = *module_state().host;
    const uint32_t handle = create_ape_stream(host, file, flags, &open_whole_file, nullptr);
    if (handle == 0) host.file_close(file);
    return handle;
}

}  // namespace
}  // namespace noxa_ape

using namespace noxa_ape;

extern "C" {

const void* NOXAplugin(uint32_t face) {
    if (!module_state().usable) return nullptr;
    switch (face) {
        case 0: return &kPluginInfo;
        case 1: return reinterpret_cast<const void*>(&plugin_create_stream);
        default: return nullptr;
    }
}

uint32_t NOXA_APE_StreamCreateFile(int32_t memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags) {
    if (!usable_or_report()) return 0;
    HostFile opened = module_state().host->file_open(memory, file, offset, length, flags);
    if (!opened) return 0;
    return create_over_opened_file(opened, flags);
}

uint32_t NOXA_APE_StreamCreateFileUser(uint32_t system, uint32_t flags, const void* procedures, void* user) {
    if (!usable_or_report()) return 0;
    const HostApi& host = *module_state().host;
    if (system != 0) {
        host.set_error(UnsupportedSystem);
        return 0;
    }
    HostFile opened = host.file_open_user(0, flags, procedures, user);
    if (!opened) return 0;
    return create_over_opened_file(opened, flags);
}

int32_t Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFile(void* /*env*/, void* /*cls*/, void* file,
                                                                int64_t offset, int64_t length, int32_t flags) {
    // The marker tells the host's file layer that file is a Java object.
    return static_cast<int32_t>(NOXA_APE_StreamCreateFile(kJavaFileObject, file, static_cast<uint64_t>(offset),
                                                          static_cast<uint64_t>(length), static_cast<uint32_t>(flags)));
}

int32_t Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFileUser(void* env, void* /*cls*/, int32_t system,
                                                                    int32_t flags, void* procedures, void* user) {
    if (!usable_or_report()) return 0;
    const HostJniApi& jni = *module_state().host_jni;
    UserFileProcedures native_procedures{};
    void* bridge = jni.jni_make_procs(env, procedures, user, &native_procedures);
    if (!bridge) return 0;
    // The bridge is the user value of the native procedures.
    const uint32_t handle = NOXA_APE_StreamCreateFileUser(static_cast<uint32_t>(system), static_cast<uint32_t>(flags),
                                                          &native_procedures, bridge);
    if (handle != 0) {
        jni.jni_attach_procs(env, handle, bridge);
    } else {
        jni.jni_free_procs(bridge);
    }
    return static_cast<int32_t>(handle);
}

}  // extern "C"
