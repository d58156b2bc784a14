// The Java side of the host: Java file objects for the file layer, the JNI
// helpers of the second table, and the natives of the stand-in's own Java
// class com.noxa.standin.NoxaStandin. Without a JDK the helpers exist but
// refuse every request.
#include <cstdint>
#include <vector>

#include "host_file.h"
#include "host_state.h"
#include "noxa/noxa_standin.h"

#if NOXAS_WITH_JNI
#include <jni.h>
#endif

namespace noxa_standin {

#if NOXAS_WITH_JNI
namespace {

// Set by JNI_OnLoad. While it is null current_env gives null, and the bridge procedures and
// open_java_file fail without touching Java.
JavaVM* java_vm = nullptr;

// Finds the calling thread's environment, attaching the thread when the VM does not know it yet. A
// JNIEnv is valid on one thread only, so the bridge procedures ask for it on each call and do not
// store it.
JNIEnv* current_env() {
    if (!java_vm) return nullptr;
    void* env = nullptr;
    if (java_vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) return static_cast<JNIEnv*>(env);
    if (java_vm->AttachCurrentThread(&env, nullptr) == JNI_OK) return static_cast<JNIEnv*>(env);
    return nullptr;
}

// True (after clearing it) when the last Java call threw.
bool threw(JNIEnv* env) {
    // Most JNI calls are not allowed while an exception is pending, and native callers cannot
    // handle one, so it is dropped here and becomes a plain failure value.
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// Native procedures that call an object implementing
// com.noxa.standin.NoxaFileProcs; the bridge is their user value.
struct JniBridge {
    // procs and user are global references, because local ones end with the native call that
    // created the bridge. The global reference to procs also keeps its class loaded, which the
    // method ids depend on.
    jobject procs = nullptr;
    jobject user = nullptr;
    jmethodID close = nullptr;
    jmethodID length = nullptr;
    jmethodID read = nullptr;
    jmethodID seek = nullptr;
};

// Tells the Java object to close but leaves the bridge itself alive; free_jni_bridge releases that
// later.
void bridge_close(void* user) {
    auto* bridge = static_cast<JniBridge*>(user);
    JNIEnv* env = current_env();
    if (!bridge || !env) return;
    env->CallVoidMethod(bridge->procs, bridge->close, bridge->user);
    threw(env);
}

uint64_t bridge_length(void* user) {
    auto* bridge = static_cast<JniBridge*>(user);
    JNIEnv* env = current_env();
    if (!bridge || !env) return 0;
    const jlong length = env->CallLongMethod(bridge->procs, bridge->length, bridge->user);
    // threw runs first, so a pending exception is cleared whatever the length is. A negative
    // length counts as unknown and gives 0.
    return threw(env) || length < 0 ? 0 : static_cast<uint64_t>(length);
}

uint32_t bridge_read(void* buffer, uint32_t length, void* user) {
    auto* bridge = static_cast<JniBridge*>(user);
    JNIEnv* env = current_env();
    // The count travels to Java as a jint, so requests above 0x7FFFFFFF are refused.
    if (!bridge || !env || length > 0x7FFFFFFFu) return 0;
    // Java writes straight into the caller's buffer through this view, with no copy. The view is
    // only good during the call, so the Java side must not keep it.
    jobject view = env->NewDirectByteBuffer(buffer, static_cast<jlong>(length));
    if (!view) {
        threw(env);
        return 0;
    }
    const jint got = env->CallIntMethod(bridge->procs, bridge->read, view, static_cast<jint>(length), bridge->user);
    // On a thread attached from native code, local references pile up until it detaches, so each
    // read drops its own. This call is permitted with an exception pending and may therefore
    // precede threw.
    env->DeleteLocalRef(view);
    if (threw(env) || got < 0) return 0;
    // Clamped because HostFile::read takes a count above the request as nothing read: 5000 for a
    // request of 4096 becomes 4096.
    return static_cast<uint32_t>(got) > length ? length : static_cast<uint32_t>(got);
}

int32_t bridge_seek(uint64_t offset, void* user) {
    auto* bridge = static_cast<JniBridge*>(user);
    JNIEnv* env = current_env();
    if (!bridge || !env) return 0;
    const jboolean ok = env->CallBooleanMethod(bridge->procs, bridge->seek, static_cast<jlong>(offset), bridge->user);
    // threw comes first so that the exception is cleared even when ok is false.
    return !threw(env) && ok ? 1 : 0;
}

// Builds the bridge and the native procedures that use it. The caller owns the returned bridge,
// passes it as the user value of those procedures, and either frees it or attaches it to a stream,
// which then frees it.
void* jni_make_procs(JNIEnv* env, jobject procs, jobject user, NoxasFileProcs* procs_out) {
    if (!env || !procs || !procs_out) {
        set_error(NOXAS_ERROR_ILLPARAM);
        return nullptr;
    }
    jclass type = env->GetObjectClass(procs);
    auto* bridge = new JniBridge;
    bridge->close = env->GetMethodID(type, "close", "(Ljava/lang/Object;)V");
    // Each lookup runs only if the one before succeeded, since a failed GetMethodID leaves an
    // exception pending. A non-null seek thus proves that all four methods were found.
    bridge->length = bridge->close ? env->GetMethodID(type, "length", "(Ljava/lang/Object;)J") : nullptr;
    bridge->read = bridge->length ? env->GetMethodID(type, "read", "(Ljava/nio/ByteBuffer;ILjava/lang/Object;)I")
                                  : nullptr;
    bridge->seek = bridge->read ? env->GetMethodID(type, "seek", "(JLjava/lang/Object;)Z") : nullptr;
    env->DeleteLocalRef(type);
    if (!bridge->seek) {
        threw(env);
        delete bridge;
        set_error(NOXAS_ERROR_ILLPARAM);
        return nullptr;
    }
    // Global references are made only after the lookups succeed, so the failure path above has
    // just the struct to delete.
    bridge->procs = env->NewGlobalRef(procs);
    bridge->user = user ? env->NewGlobalRef(user) : nullptr;
    *procs_out = NoxasFileProcs{&bridge_close, &bridge_length, &bridge_read, &bridge_seek};
    return bridge;
}

void jni_free_procs(void* bridge) { free_jni_bridge(bridge); }

void jni_attach_procs(JNIEnv* /*env*/, uint32_t stream, void* bridge) { attach_jni_bridge(stream, bridge); }

}  // namespace

// Must run after the file using the bridge is closed, because bridge_close still calls through it.
void free_jni_bridge(void* bridge_address) {
    auto* bridge = static_cast<JniBridge*>(bridge_address);
    if (!bridge) return;
    if (JNIEnv* env = current_env()) {
        env->DeleteGlobalRef(bridge->procs);
        if (bridge->user) env->DeleteGlobalRef(bridge->user);
    }
    delete bridge;
}

// A String is opened as a path, a direct ByteBuffer as memory, and other objects are refused. A
// buffer is read in place and no reference to it is held, so the Java side must keep it reachable
// while the file is open.
void* open_java_file(const void* object, uint64_t offset, uint64_t length, uint32_t flags) {
    JNIEnv* env = current_env();
    auto* file = static_cast<jobject>(const_cast<void*>(object));
    if (!env || !file) {
        set_error(NOXAS_ERROR_ILLPARAM);
        return nullptr;
    }
    HostFile* opened = nullptr;
    jclass string_type = env->FindClass("java/lang/String");
    if (string_type && env->IsInstanceOf(file, string_type)) {
        const char* path = env->GetStringUTFChars(static_cast<jstring>(file), nullptr);
        if (path) {
            opened = HostFile::open_path(path, offset, length, flags);
            env->ReleaseStringUTFChars(static_cast<jstring>(file), path);
        }
        set_error(opened ? NOXAS_OK : NOXAS_ERROR_FILEOPEN);
    } else if (void* memory = env->GetDirectBufferAddress(file)) {
        const jlong capacity = env->GetDirectBufferCapacity(file);
        const uint64_t size = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
        // Unlike a path, a buffer window is not clipped but must fit. With size 100 and offset 40,
        // length 60 is accepted, 61 refused, and 0 becomes 60.
        if (offset < size && length <= size - offset) {
            opened = HostFile::open_memory(memory, offset, length ? length : size - offset, flags);
        }
        set_error(opened ? NOXAS_OK : NOXAS_ERROR_ILLPARAM);
    } else {
        set_error(NOXAS_ERROR_ILLPARAM);
    }
    if (string_type) env->DeleteLocalRef(string_type);
    // Clears what a failed JNI call above may have left, so the caller gets only a null result and
    // an error code.
    threw(env);
    return opened;
}

void* jni_make_procs_entry() noexcept { return reinterpret_cast<void*>(&jni_make_procs); }
void* jni_free_procs_entry() noexcept { return reinterpret_cast<void*>(&jni_free_procs); }
void* jni_attach_procs_entry() noexcept { return reinterpret_cast<void*>(&jni_attach_procs); }

#else  // no JDK: the helpers refuse

namespace {
// Takes untyped pointers where the JDK build has JNI types, so the table slot is called with the
// same arguments in either build.
void* jni_make_procs(void*, void*, void*, NoxasFileProcs*) {
    set_error(NOXAS_ERROR_NOTAVAIL);
    return nullptr;
}
void jni_free_procs(void*) {}
void jni_attach_procs(void*, uint32_t, void*) {}
}  // namespace

void free_jni_bridge(void*) {}
void* open_java_file(const void*, uint64_t, uint64_t, uint32_t) {
    set_error(NOXAS_ERROR_NOTAVAIL);
    return nullptr;
}
void* jni_make_procs_entry() noexcept { return reinterpret_cast<void*>(&jni_make_procs); }
void* jni_free_procs_entry() noexcept { return reinterpret_cast<void*>(&jni_free_procs); }
void* jni_attach_procs_entry() noexcept { return reinterpret_cast<void*>(&jni_attach_procs); }

#endif

}  // namespace noxa_standin

#if NOXAS_WITH_JNI
using namespace noxa_standin;

extern "C" {

// The VM calls this when it loads the library, which makes the VM known before Java reaches the
// natives below.
NOXAS_API jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    java_vm = vm;
    return JNI_VERSION_1_6;
}

NOXAS_API jint JNICALL Java_com_noxa_standin_NoxaStandin_errorGetCode(JNIEnv*, jclass) { return NOXAS_ErrorGetCode(); }

NOXAS_API jint JNICALL Java_com_noxa_standin_NoxaStandin_streamRead(JNIEnv* env, jclass, jint handle, jbyteArray buffer,
                                                                    jint length) {
    // The -1 for bad arguments equals 0xFFFFFFFF as a jint, the value NOXAS_StreamRead gives for
    // an unknown handle.
    if (!buffer || length < 0 || length > env->GetArrayLength(buffer)) return -1;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    const uint32_t result = NOXAS_StreamRead(static_cast<uint32_t>(handle), bytes.data(),
                                             static_cast<uint32_t>(length));
    // Tested before the mask, which would turn 0xFFFFFFFF into a count of 0x7FFFFFFF. A result of
    // 0x80000010 copies 16 bytes and returns to Java as a negative number with the ended bit still
    // set.
    if (result != 0xFFFFFFFFu) {
        const jint written = static_cast<jint>(result & ~NOXAS_STREAM_ENDED);
        env->SetByteArrayRegion(buffer, 0, written, reinterpret_cast<const jbyte*>(bytes.data()));
    }
    return static_cast<jint>(result);
}

NOXAS_API jlong JNICALL Java_com_noxa_standin_NoxaStandin_streamGetLength(JNIEnv*, jclass, jint handle, jint mode) {
    return static_cast<jlong>(NOXAS_StreamGetLength(static_cast<uint32_t>(handle), static_cast<uint32_t>(mode)));
}

// Stream handles start at 0x80000001 and so are negative as a jint; the casts keep the bits, and
// only 0 means no stream.
NOXAS_API jboolean JNICALL Java_com_noxa_standin_NoxaStandin_streamFree(JNIEnv*, jclass, jint handle) {
    return NOXAS_StreamFree(static_cast<uint32_t>(handle)) ? JNI_TRUE : JNI_FALSE;
}

NOXAS_API jint JNICALL Java_com_noxa_standin_NoxaStandin_streamCount(JNIEnv*, jclass) {
    return static_cast<jint>(NOXAS_StreamCount());
}

NOXAS_API jint JNICALL Java_com_noxa_standin_NoxaStandin_openFileCount(JNIEnv*, jclass) {
    return static_cast<jint>(NOXAS_OpenFileCount());
}

}  // extern "C"
#endif
