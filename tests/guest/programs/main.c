/*
 * The entry unit of the GuestTests module. It declares the module information and exports
 * module_start and module_info through the system library. It exports arith_mix, loop_sum and
 * recurse_fib by NID, so the stripped module still names them. Every other test routine is kept in
 * a used table, so the routines stay reachable as callbacks would be and are all translated.
 */
#include "../sdk/guest_module.h"
#include "shared_c.h"

typedef unsigned int gu32;
gu32 call_import(gu32), make_thread(gu32), call_pointer(gu32, gu32), pick_op(gu32), read_shared(void);
gu32 tail_pointer(gu32 (*)(gu32), gu32);
gu32 asm_delay_slot(gu32), asm_likely(gu32), asm_link(gu32), asm_movzn(gu32, gu32, gu32), asm_jump(gu32);
gu32 asm_jump_table(gu32), asm_allegrex(gu32, gu32, gu32 *), asm_mips32r2(gu32, gu32, gu32 *);
gu32 asm_unaligned(gu32 *, gu32 *), asm_loads(void *, gu32 *), asm_fpu_modes(gu32, gu32 *), asm_fpu_cmp(gu32, gu32);
gu32 asm_vfpu_ls(void *, void *), asm_vfpu_unaligned(void *, void *), asm_vfpu_branch(void), asm_branch_in_slot(gu32);
gu32 asm_vfpu_sort_pack(void *, void *);
gu32 asm_intc_wsbw(gu32, gu32, gu32 *), asm_mid_entry(gu32), asm_call_mid(gu32);

GUEST_MODULE_INFO("GuestTests");

/* The tests check that calling main gives 42 and that the module_start export is main's address. */
int main(void) { return 42; }

/* The table lists the two NIDs first, then the two addresses in the same order. */
static const void *const g_sys_table[] = {GUEST_NID(GUEST_NID_MODULE_START), GUEST_NID(GUEST_NID_MODULE_INFO),
                                          (const void *)main, &module_info};
/* A library name of 0 marks the system library; its one function is module_start and its one
   variable is module_info. */
GUEST_EXPORT_LIB(g_sys_exports, 0, 1, 1, g_sys_table);

/* Exported so the stripped module still names its test entry points. */
static const void *const g_test_table[] = {
    GUEST_NID(0x7E570001), GUEST_NID(0x7E570002), GUEST_NID(0x7E570003), (const void *)arith_mix,
    (const void *)loop_sum, (const void *)recurse_fib,
};
/* Three functions and no variables: NIDs 0x7E570001..3 pair in order with arith_mix, loop_sum and
   recurse_fib, so the export GuestTests_7E570002 lands on loop_sum. */
GUEST_EXPORT_LIB(g_test_exports, "GuestTests", 3, 0, g_test_table);

/* Everything else is reachable through this table, as callbacks would be. */
const void *const g_entry_points[] __attribute__((used)) = {
    arith_divmod, arith_udivmod, arith_mul64, arith_bits, switch_dense, memory_mix, float_mix,
    call_import, make_thread, call_pointer, tail_pointer, pick_op, read_shared,
    asm_delay_slot, asm_likely, asm_link, asm_movzn, asm_jump, asm_jump_table, asm_allegrex, asm_mips32r2,
    asm_unaligned, asm_loads, asm_fpu_modes, asm_fpu_cmp, asm_vfpu_ls, asm_vfpu_unaligned, asm_vfpu_branch,
    asm_branch_in_slot, asm_intc_wsbw, asm_mid_entry, asm_call_mid, asm_vfpu_sort_pack,
};
