#pragma once
#include <cstdint>

namespace noxa_standin {

// Per-thread error of the last call, like the real host.
void set_error(int32_t code);
int32_t error_code();

// Table operations, shared between the table and the public API.
uint32_t create_stream(uint32_t frequency, uint32_t channels, uint32_t flags, void* sample_callback, void* user,
                       const void* callbacks);
void attach_file(void* file, uint32_t stream);
void attach_jni_bridge(uint32_t stream, void* bridge);
void int_to_float(const void* source, void* destination, uint32_t count, uint32_t bytes_per_sample);

// JNI helpers (null entries when the host was built without a JDK).
void* jni_make_procs_entry() noexcept;
void* jni_free_procs_entry() noexcept;
void* jni_attach_procs_entry() noexcept;
void free_jni_bridge(void* bridge);
// Opens a Java file object (a String path or a direct ByteBuffer).
void* open_java_file(const void* object, uint64_t offset, uint64_t length, uint32_t flags);

}  // namespace noxa_standin
