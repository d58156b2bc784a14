#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace noxa_ape {

// An open file of the host's file layer; only the host looks inside.
using HostFile = void*;

// The host pulls PCM through this: bytes written, plus 0x80000000 at the end.
using HostSampleCallback = uint32_t (*)(uint32_t handle, void* destination, uint32_t length, void* user);

struct StreamCallbacks;

// Error numbers the add-on reports through the host's set_error.
enum HostError : int32_t {
    NoError = 0,
    BadPosition = 7,
    UnsupportedSystem = 20,
    UnsupportedMode = 37,
    UnsupportedFile = 41,
    WrongHostVersion = 43,
};

// Selectors of NOXA_GetConfigPtr for the two operation tables.
enum HostConfig : uint32_t {
    kHostApiConfig = 0x8000,
    kHostJniApiConfig = 0x8002,
};

// Bits of file_flags that the add-on reads.
enum HostFileFlag : uint32_t {
    kFileBuffered = 0x1,          // a buffered push stream: no random access
    kFileReportedFlag = 0x80000,  // handed on into the stream information
};

// The memory argument of file_open that marks file as a Java object.
constexpr int32_t kJavaFileObject = 0x11111111;

// Caller-supplied file procedures of the host's user-file interface. The host
// copies them when the file is opened, so a temporary table is enough.
struct UserFileProcedures {
    void (*close)(void* user);
    uint64_t (*length)(void* user);
    uint32_t (*read)(void* buffer, uint32_t length, void* user);
    int32_t (*seek)(uint64_t offset, void* user);
};

// A table of operation addresses handed out by the host, one address per
// index (8 bytes on 64-bit targets, 4 on 32-bit ones). Only the indexes the add-on calls are given typed accessors.
template <size_t Size>
class HostTable {
public:
    static constexpr size_t kSize = Size;
    bool has(size_t index) const { return index < Size && entries_[index] != nullptr; }

protected:
    template <class Function>
    Function* entry(size_t index) const {
        return reinterpret_cast<Function*>(entries_[index]);
    }

private:
    void* entries_[Size];
};

class HostApi final : public HostTable<27> {
public:
    enum Index : size_t {
        kSetError = 0,
        kCreateStream = 2,
        kFileOpen = 10,
        kFileOpenUser = 12,
        kFileClose = 13,
        kFileAttach = 15,
        kFileFlags = 16,
        kFileRead = 18,
        kFileSeek = 19,
        kFilePosition = 20,
        kIntToFloat = 26,
    };

    // True when every operation the add-on calls is present.
    bool complete() const {
        const std::initializer_list<size_t> used = {kSetError,  kCreateStream, kFileOpen,  kFileOpenUser,
                                                    kFileClose, kFileAttach,   kFileFlags, kFileRead,
                                                    kFileSeek,  kFilePosition, kIntToFloat};
        return std::all_of(used.begin(), used.end(), [this](size_t index) { return has(index); });
    }

    void set_error(int32_t code) const { entry<void(int32_t)>(kSetError)(code); }
    uint32_t create_stream(uint32_t frequency, uint32_t channels, uint32_t flags, HostSampleCallback callback,
                           void* user, const StreamCallbacks* callbacks) const {
        // The host declares the callback and the table as plain pointers; the
        // call must go through exactly that type.
        return entry<uint32_t(uint32_t, uint32_t, uint32_t, void*, void*, const void*)>(kCreateStream)(
            frequency, channels, flags, reinterpret_cast<void*>(callback), user, callbacks);
    }
    HostFile file_open(int32_t memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags) const {
        return entry<HostFile(int32_t, const void*, uint64_t, uint64_t, uint32_t, int32_t)>(kFileOpen)(
            memory, file, offset, length, flags, 1);
    }
    HostFile file_open_user(uint32_t system, uint32_t flags, const void* procedures, void* user) const {
        return entry<HostFile(uint32_t, uint32_t, const void*, void*, int32_t)>(kFileOpenUser)(system, flags,
                                                                                               procedures, user, 1);
    }
    void file_close(HostFile file) const { entry<void(HostFile)>(kFileClose)(file); }
    void file_attach(HostFile file, uint32_t stream) const {
        entry<void(HostFile, uint32_t)>(kFileAttach)(file, stream);
    }
    uint32_t file_flags(HostFile file) const { return entry<uint32_t(HostFile)>(kFileFlags)(file); }
    uint32_t file_read(HostFile file, void* buffer, uint32_t count) const {
        return entry<uint32_t(HostFile, void*, uint32_t)>(kFileRead)(file, buffer, count);
    }
    int32_t file_seek(HostFile file, int64_t offset) const {
        return entry<int32_t(HostFile, int64_t)>(kFileSeek)(file, offset);
    }
    // mode 0: current position; mode 2: length.
    int64_t file_position(HostFile file, uint32_t mode) const {
        return entry<int64_t(HostFile, uint32_t)>(kFilePosition)(file, mode);
    }
    // Writes count 32-bit floats; destination need not be 4-byte aligned.
    void int_to_float(const void* source, void* destination, uint32_t count, uint32_t bytes_per_sample) const {
        entry<void(const void*, void*, uint32_t, uint32_t)>(kIntToFloat)(source, destination, count, bytes_per_sample);
    }
};

// JNI helpers of the host's Java binding. The Java VM's types stay opaque:
// the add-on only passes them on.
class HostJniApi final : public HostTable<8> {
public:
    enum Index : size_t { kMakeProcs = 5, kFreeProcs = 6, kAttachProcs = 7 };

    bool complete() const { return has(kMakeProcs) && has(kFreeProcs) && has(kAttachProcs); }

    // Returns the bridge (null on failure) and stores native procedures that
    // call the Java object into *procedures_out.
    void* jni_make_procs(void* env, void* procedures_object, void* user_object,
                         UserFileProcedures* procedures_out) const {
        return entry<void*(void*, void*, void*, UserFileProcedures*)>(kMakeProcs)(env, procedures_object, user_object,
                                                                                  procedures_out);
    }
    void jni_free_procs(void* bridge) const { entry<void(void*)>(kFreeProcs)(bridge); }
    void jni_attach_procs(void* env, uint32_t stream, void* bridge) const {
        entry<void(void*, uint32_t, void*)>(kAttachProcs)(env, stream, bridge);
    }
};

static_assert(sizeof(HostApi) == 27 * sizeof(void*), "host table entries are addresses");
static_assert(sizeof(HostJniApi) == 8 * sizeof(void*), "host table entries are addresses");
static_assert(sizeof(void*) != 8 || (sizeof(HostApi) == 216 && sizeof(HostJniApi) == 64),
              "the host's 64-bit tables: entry i at byte 8 i");
static_assert(sizeof(UserFileProcedures) == 4 * sizeof(void*), "four procedure addresses");

}  // namespace noxa_ape
