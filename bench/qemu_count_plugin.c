/* A plugin for qemu's user-mode emulators that counts the guest instructions
 * a program executes, and among them the loads and stores, and prints both
 * when the program exits:
 *
 *   qemu-aarch64 -plugin ./qemu_count_plugin.so -d plugin PROGRAM ARGS...
 *
 * Each translated block adds its instruction count (and its count of memory
 * instructions, told by the mnemonic) to two counters every time it runs, by
 * code inlined into the translation: no call per block. Single-threaded
 * programs only (the counters are not atomic), which the decoder under test
 * is. bench/qemu_instructions.sh builds it and runs it.
 *
 * qemu installs no header for its plugin interface, so the few declarations
 * used are written out here; they are those of plugin API version 1 (qemu
 * 7.2 to 8.x), whose emulators look the functions up in themselves. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           void (*cb)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb));
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, void (*cb)(qemu_plugin_id_t id, void* userdata),
                                    void* userdata);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op, void* ptr,
                                              uint64_t imm);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t index);
char* qemu_plugin_insn_disas(const struct qemu_plugin_insn* insn);
void qemu_plugin_outs(const char* string);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t instructions;
static uint64_t memory_instructions;

/* Loads and stores of AArch64 and 32-bit ARM (ld*, st*, vld*, vst*, push,
 * pop), or x86 instructions whose operands name memory. */
static bool is_memory_instruction(const char* text) {
    if (strncmp(text, "ld", 2) == 0 || strncmp(text, "st", 2) == 0 || strncmp(text, "vld", 3) == 0 ||
        strncmp(text, "vst", 3) == 0 || strncmp(text, "push", 4) == 0 || strncmp(text, "pop", 3) == 0) {
        return true;
    }
    return strchr(text, '[') != NULL && strncmp(text, "lea", 3) != 0 && strncmp(text, "nop", 3) != 0;
}

static void on_translation(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t count = qemu_plugin_tb_n_insns(tb);
    uint64_t memory = 0;
    for (size_t i = 0; i < count; ++i) {
        char* text = qemu_plugin_insn_disas(qemu_plugin_tb_get_insn(tb, i));
        if (text != NULL) {
            memory += is_memory_instruction(text);
            free(text);
        }
    }
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &instructions, count);
    if (memory != 0)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &memory_instructions, memory);
}

static void on_program_exit(qemu_plugin_id_t id, void* userdata) {
    (void)id;
    (void)userdata;
    char line[128];
    snprintf(line, sizeof line, "instructions %llu memory %llu\n", (unsigned long long)instructions,
             (unsigned long long)memory_instructions);
    qemu_plugin_outs(line);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                                               char** argv) {
    (void)info;
    (void)argc;
    (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
    qemu_plugin_register_atexit_cb(id, on_program_exit, NULL);
    return 0;
}
