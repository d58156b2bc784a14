// Add-ons loaded by path, and file opening through them, as the real host's
// plugin system does it.
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "host_file.h"
#include "host_state.h"
#include "noxa/noxa_standin.h"

namespace noxa_standin {
namespace {

using PluginQuery = const void* (*)(uint32_t face);
using PluginCreate = uint32_t (*)(void* file, uint32_t flags);

// info and create point into the library, so they are valid only while it stays loaded.
struct Plugin {
    std::string path;
    void* library = nullptr;
    const NoxasPluginInfo* info = nullptr;
    PluginCreate create = nullptr;
};

std::mutex plugins_mutex;
std::vector<Plugin> plugins;  // handle = index + 1; plugins stay loaded

// Returns a copy so that create functions run without plugins_mutex held. The mutex is not
// recursive, and an add-on that called NOXAS_PluginLoad from its create function would otherwise
// block itself.
std::vector<PluginCreate> creation_functions() {
    std::lock_guard<std::mutex> lock(plugins_mutex);
    std::vector<PluginCreate> functions;
    functions.reserve(plugins.size());
    for (const Plugin& plugin : plugins) functions.push_back(plugin.create);
    return functions;
}

// Offers the file to each plugin from its start; the file is closed when no
// plugin takes it.
uint32_t create_through_plugins(HostFile* file, uint32_t flags) {
    if (!file) return 0;
    // The answer when no plugin is loaded; otherwise the error of the last plugin asked is
    // reported.
    int32_t error = NOXAS_ERROR_FILEFORM;
    for (PluginCreate create : creation_functions()) {
        // An earlier plugin may have read part of the file. Buffered files cannot go back, so the
        // next plugin continues where the last one stopped.
        if (!(file->flags() & NOXAS_FILE_BUFFERED)) file->seek(0);
        const uint32_t handle = create(file, flags);
        // From here the file is no longer this function's to delete.
        if (handle) return handle;
        error = error_code();
    }
    // Closing may run user procedures that change the error code, so it was saved before and is
    // set again after.
    delete file;
    set_error(error);
    return 0;
}

}  // namespace
}  // namespace noxa_standin

using namespace noxa_standin;

extern "C" {

uint32_t NOXAS_PluginLoad(const char* path) {
    if (!path) {
        set_error(NOXAS_ERROR_ILLPARAM);
        return 0;
    }
    // Held for the whole load, so two threads loading one path share a single entry. NOXAplugin
    // runs under this lock and must not call back into NOXAS_PluginLoad or NOXAS_PluginGetInfo.
    std::lock_guard<std::mutex> lock(plugins_mutex);
    for (size_t i = 0; i < plugins.size(); ++i) {
        // Paths are compared as text, so another spelling of the same file gets its own handle.
        if (plugins[i].path == path) {
            set_error(NOXAS_OK);
            return static_cast<uint32_t>(i + 1);
        }
    }
    // Bound at once, as on Android: a missing symbol fails the load, not a
    // later call.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        set_error(NOXAS_ERROR_FILEOPEN);
        return 0;
    }
    auto query = reinterpret_cast<PluginQuery>(dlsym(library, "NOXAplugin"));
    const auto* info = query ? static_cast<const NoxasPluginInfo*>(query(0)) : nullptr;
    auto create = query ? reinterpret_cast<PluginCreate>(const_cast<void*>(query(1))) : nullptr;
    if (!info || !create) {
        dlclose(library);
        // A library without NOXAplugin is no plugin at all; one that has it but answers null to
        // either query is reported as a version mismatch.
        set_error(query ? NOXAS_ERROR_VERSION : NOXAS_ERROR_FILEFORM);
        return 0;
    }
    plugins.push_back(Plugin{path, library, info, create});
    set_error(NOXAS_OK);
    return static_cast<uint32_t>(plugins.size());
}

const NoxasPluginInfo* NOXAS_PluginGetInfo(uint32_t plugin) {
    std::lock_guard<std::mutex> lock(plugins_mutex);
    if (plugin == 0 || plugin > plugins.size()) {
        set_error(NOXAS_ERROR_HANDLE);
        return nullptr;
    }
    set_error(NOXAS_OK);
    // The record lies in the library, not in the vector, so the pointer outlives the lock and
    // later growth of plugins.
    return plugins[plugin - 1].info;
}

uint32_t NOXAS_StreamCreateFile(int32_t memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags) {
    HostFile* opened = memory ? HostFile::open_memory(file, offset, length, flags)
                              : HostFile::open_path(static_cast<const char*>(file), offset, length, flags);
    if (!opened) {
        set_error(memory ? NOXAS_ERROR_ILLPARAM : NOXAS_ERROR_FILEOPEN);
        return 0;
    }
    return create_through_plugins(opened, flags);
}

uint32_t NOXAS_StreamCreateFileUser(uint32_t system, uint32_t flags, const NoxasFileProcs* procs, void* user) {
    if (system != 0 || !procs) {
        set_error(NOXAS_ERROR_ILLPARAM);
        return 0;
    }
    HostFile* opened = HostFile::open_user(*procs, user, flags);
    if (!opened) {
        set_error(NOXAS_ERROR_ILLPARAM);
        return 0;
    }
    // If no plugin takes the file, it is deleted and the user's close procedure runs. When
    // open_user refuses, close is not called.
    return create_through_plugins(opened, flags);
}

}  // extern "C"
