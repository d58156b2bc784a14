// The two host exports and the operation tables an add-on reaches through
// NOXA_GetConfigPtr.
#include <atomic>
#include <cstdint>

#include "host_file.h"
#include "host_state.h"
#include "noxa/noxa_standin.h"

namespace noxa_standin {
namespace {

constexpr uint32_t kHostApiOption = 0x8000;
constexpr uint32_t kHostJniApiOption = 0x8002;

std::atomic<uint32_t> host_version{0x02040000};
std::atomic<bool> host_api_available{true};
std::atomic<bool> host_jni_api_available{true};

// Memory 0 means a path, other values a memory block. NOXAS_FILE_JAVA is nonzero too, so it is
// tested first; open_java_file sets the error itself, hence the early return.
void* table_file_open(int32_t memory, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                      int32_t /*one*/) {
    HostFile* opened = nullptr;
    if (memory == NOXAS_FILE_JAVA) {
        return open_java_file(file, offset, length, flags);
    }
    opened = memory ? HostFile::open_memory(file, offset, length, flags)
                    : HostFile::open_path(static_cast<const char*>(file), offset, length, flags);
    set_error(opened ? NOXAS_OK : (memory ? NOXAS_ERROR_ILLPARAM : NOXAS_ERROR_FILEOPEN));
    return opened;
}

// Only system 0 is accepted. The procedures are copied into the HostFile, so the record at procs
// may go away after the call, while user must stay usable until close.
void* table_file_open_user(uint32_t system, uint32_t flags, const void* procs, void* user, int32_t /*one*/) {
    if (system != 0 || !procs) {
        set_error(NOXAS_ERROR_ILLPARAM);
        return nullptr;
    }
    HostFile* opened = HostFile::open_user(*static_cast<const NoxasFileProcs*>(procs), user, flags);
    set_error(opened ? NOXAS_OK : NOXAS_ERROR_ILLPARAM);
    return opened;
}

// Deletes the file; null does nothing. A file attached to a stream belongs to that stream, whose
// release deletes it, so it must not be closed here as well.
void table_file_close(void* file) { delete static_cast<HostFile*>(file); }

uint32_t table_file_flags(void* file) { return file ? static_cast<HostFile*>(file)->flags() : 0; }

uint32_t table_file_read(void* file, void* buffer, uint32_t count) {
    return file ? static_cast<HostFile*>(file)->read(buffer, count) : 0;
}

int32_t table_file_seek(void* file, int64_t offset) {
    return file && static_cast<HostFile*>(file)->seek(offset) ? 1 : 0;
}

// Mode 0 asks for the position and mode 2 for the length; other modes and a null file give -1. A
// user file without a length procedure reports length 0.
int64_t table_file_position(void* file, uint32_t mode) {
    if (!file) return -1;
    auto* host_file = static_cast<HostFile*>(file);
    if (mode == 0) return static_cast<int64_t>(host_file->position());
    if (mode == 2) return static_cast<int64_t>(host_file->length());
    return -1;
}

template <class Function>
void* address(Function* function) {
    return reinterpret_cast<void*>(function);
}

// The index is all that identifies an operation, so entries must not move. Both tables start
// zeroed, which leaves unfilled slots null.
struct HostApiTable {
    void* entries[32];
};

HostApiTable make_host_api() noexcept {
    HostApiTable table{};
    table.entries[0] = address(&set_error);
    table.entries[2] = address(&create_stream);
    table.entries[10] = address(&table_file_open);
    table.entries[12] = address(&table_file_open_user);
    table.entries[13] = address(&table_file_close);
    table.entries[15] = address(&attach_file);
    table.entries[16] = address(&table_file_flags);
    table.entries[18] = address(&table_file_read);
    table.entries[19] = address(&table_file_seek);
    table.entries[20] = address(&table_file_position);
    table.entries[26] = address(&int_to_float);
    return table;
}

// Filled in both builds: without a JDK these slots hold functions that refuse or do nothing, not
// null.
HostApiTable make_host_jni_api() noexcept {
    HostApiTable table{};
    table.entries[5] = jni_make_procs_entry();
    table.entries[6] = jni_free_procs_entry();
    table.entries[7] = jni_attach_procs_entry();
    return table;
}

// Built once and never changed, so a pointer from NOXA_GetConfigPtr remains good while the library
// is loaded.
const HostApiTable host_api = make_host_api();
const HostApiTable host_jni_api = make_host_jni_api();

}  // namespace
}  // namespace noxa_standin

using namespace noxa_standin;

extern "C" {

uint32_t NOXA_GetVersion(void) { return host_version.load(); }

const void* NOXA_GetConfigPtr(uint32_t option) {
    if (option == kHostApiOption) return host_api_available ? &host_api : nullptr;
    if (option == kHostJniApiOption) return host_jni_api_available ? &host_jni_api : nullptr;
    return nullptr;
}

void NOXAS_SetVersion(uint32_t version) { host_version = version; }

// Affects later NOXA_GetConfigPtr calls only; a table pointer already handed out keeps working.
// Other options are ignored.
void NOXAS_SetConfigAvailable(uint32_t option, int32_t available) {
    if (option == kHostApiOption) host_api_available = available != 0;
    if (option == kHostJniApiOption) host_jni_api_available = available != 0;
}

int32_t NOXAS_ErrorGetCode(void) { return error_code(); }

uint32_t NOXAS_OpenFileCount(void) { return open_file_count(); }

}  // extern "C"
