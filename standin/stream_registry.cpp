// Streams registered by add-ons, and the application calls that drive them
// through the add-on's callbacks.
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

#include "host_file.h"
#include "host_state.h"
#include "noxa/noxa_standin.h"

namespace noxa_standin {
namespace {

using SampleCallback = uint32_t (*)(uint32_t handle, void* buffer, uint32_t length, void* user);

// The add-on's callback table as this host reads it: the flags word, then
// one address per entry (120 bytes with 8-byte addresses, 60 with 4-byte).
struct AddOnCallbacks {
    // With 8-byte addresses four bytes of padding follow, so this word fills one address slot. The
    // unused members only hold their places: removing one would shift the entries behind it.
    uint32_t flags;
    void (*free_stream)(void* user);
    uint64_t (*length)(void* user, uint32_t mode);
    void* unused_24;
    void* unused_32;
    void (*info)(void* user, void* info);  // the add-on declares the record as a plain pointer
    int32_t (*can_set_position)(void* user, uint64_t position, uint32_t mode);
    uint64_t (*set_position)(void* user, uint64_t position, uint32_t mode);
    void* unused_64[7];
};
// Flags, seven entries and seven unused slots make 15 address-sized slots: 15 * 8 = 120 bytes, or
// 15 * 4 = 60.
static_assert(sizeof(AddOnCallbacks) == 15 * sizeof(void*), "callback table layout");
static_assert(sizeof(void*) != 8 || (offsetof(AddOnCallbacks, free_stream) == 8 &&
                                     offsetof(AddOnCallbacks, set_position) == 56 && sizeof(AddOnCallbacks) == 120),
              "the 64-bit callback table");

// The registry's record owns file and jni_bridge, which NOXAS_StreamFree releases; the copies from
// find_stream only borrow them. The callback table is not copied, so the add-on must keep it in
// place while the stream exists.
struct Stream {
    uint32_t frequency = 0;
    uint32_t channels = 0;
    uint32_t flags = 0;
    SampleCallback sample = nullptr;
    void* user = nullptr;
    const AddOnCallbacks* callbacks = nullptr;
    HostFile* file = nullptr;
    void* jni_bridge = nullptr;
};

// Guards streams and next_handle. Add-on callbacks run without it, since they may call operations
// that lock it again.
std::mutex registry_mutex;
std::map<uint32_t, Stream> streams;
uint32_t next_handle = 0x80000001u;

// Copies the stream record out of the registry; false for an unknown handle.
bool find_stream(uint32_t handle, Stream& out) {
    // The copy lets callers run callbacks after the lock is gone. It does not keep the stream
    // alive, so a handle must not be freed while another call on it is still running.
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = streams.find(handle);
    if (it == streams.end()) {
        set_error(NOXAS_ERROR_HANDLE);
        return false;
    }
    out = it->second;
    return true;
}

}  // namespace

uint32_t create_stream(uint32_t frequency, uint32_t channels, uint32_t flags, void* sample_callback, void* user,
                       const void* callbacks) {
    // Accepts 1 to 1000000 as frequency. The later calls use sample and callbacks without a null
    // check, so both are required here.
    if (frequency == 0 || frequency > 1000000 || channels == 0 || !sample_callback || !callbacks) {
        set_error(NOXAS_ERROR_FORMAT);
        return 0;
    }
    Stream stream;
    stream.frequency = frequency;
    stream.channels = channels;
    stream.flags = flags;
    stream.sample = reinterpret_cast<SampleCallback>(sample_callback);
    stream.user = user;
    stream.callbacks = static_cast<const AddOnCallbacks*>(callbacks);
    std::lock_guard<std::mutex> lock(registry_mutex);
    const uint32_t handle = next_handle++;
    streams[handle] = stream;
    set_error(NOXAS_OK);
    return handle;
}

// Hands the file to the stream, which deletes it when freed. An unknown stream or null file
// changes nothing, and the file then stays with the caller.
void attach_file(void* file, uint32_t stream) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = streams.find(stream);
    if (it == streams.end() || !file) return;
    it->second.file = static_cast<HostFile*>(file);
    it->second.file->owner = stream;
}

void attach_jni_bridge(uint32_t stream, void* bridge) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = streams.find(stream);
    if (it != streams.end()) it->second.jni_bridge = bridge;
}

}  // namespace noxa_standin

using namespace noxa_standin;

extern "C" {

uint32_t NOXAS_StreamRead(uint32_t handle, void* buffer, uint32_t length) {
    Stream stream;
    if (!find_stream(handle, stream)) return 0xFFFFFFFFu;
    // Set before the callback, so an error that the callback reports remains readable afterwards.
    set_error(NOXAS_OK);
    return stream.sample(handle, buffer, length, stream.user);
}

uint64_t NOXAS_StreamGetLength(uint32_t handle, uint32_t mode) {
    Stream stream;
    if (!find_stream(handle, stream)) return ~0ull;
    if (!stream.callbacks->length) {
        set_error(NOXAS_ERROR_NOTAVAIL);
        return ~0ull;
    }
    // The error code is not reset here; it is whatever the callback or an earlier call left.
    return stream.callbacks->length(stream.user, mode);
}

int32_t NOXAS_StreamSetPosition(uint32_t handle, uint64_t position, uint32_t mode, uint64_t* result) {
    Stream stream;
    if (!find_stream(handle, stream)) return 0;
    if (!stream.callbacks->set_position) {
        set_error(NOXAS_ERROR_NOTAVAIL);
        return 0;
    }
    // can_set_position is optional: without it the position goes straight to set_position. After a
    // refusal the error code is left as the callback set it.
    if (stream.callbacks->can_set_position && !stream.callbacks->can_set_position(stream.user, position, mode)) {
        return 0;
    }
    const uint64_t reached = stream.callbacks->set_position(stream.user, position, mode);
    // Written before the failure test, so the caller sees all bits set when set_position fails.
    if (result) *result = reached;
    if (reached == ~0ull) return 0;
    set_error(NOXAS_OK);
    return 1;
}

int32_t NOXAS_StreamGetInfo(uint32_t handle, NoxasStreamInfo* info) {
    Stream stream;
    if (!info || !find_stream(handle, stream)) return 0;
    // Fields that neither the host nor the callback fills read as 0. The callback runs last and
    // may replace the host's values.
    std::memset(info, 0, sizeof *info);
    info->frequency = stream.frequency;
    info->channels = stream.channels;
    info->flags = stream.flags;
    if (stream.callbacks->info) stream.callbacks->info(stream.user, info);
    set_error(NOXAS_OK);
    return 1;
}

int32_t NOXAS_StreamFree(uint32_t handle) {
    Stream stream;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto it = streams.find(handle);
        if (it == streams.end()) {
            set_error(NOXAS_ERROR_HANDLE);
            return 0;
        }
        stream = it->second;
        // Taken out of the registry before any teardown, so of two calls with the same handle only
        // one releases the stream and the other gets NOXAS_ERROR_HANDLE.
        streams.erase(it);
    }
    // Runs while the file is still open, so the add-on can use it during its cleanup.
    if (stream.callbacks->free_stream) stream.callbacks->free_stream(stream.user);
    // The file may call back into Java procedures that need the bridge, so it
    // goes first.
    delete stream.file;
    if (stream.jni_bridge) free_jni_bridge(stream.jni_bridge);
    // Set last, because the free callback and the file's close procedure may have changed the
    // error code.
    set_error(NOXAS_OK);
    return 1;
}

uint32_t NOXAS_StreamCount(void) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return static_cast<uint32_t>(streams.size());
}

}  // extern "C"
