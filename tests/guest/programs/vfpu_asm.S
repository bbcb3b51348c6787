# Vector loads, stores and condition branches, which generated code performs
# itself, between vector words handed to vfpu_exec. Encoded by hand: the
# assembler has no vector mnemonics.
  .set noreorder
  .set noat
  .text

# lv.s/sv.s and lv.q/sv.q with column and row (transposed) quads.
  .globl asm_vfpu_ls
asm_vfpu_ls:
  .word 0xC8800000        # lv.s  S000 (reg 0), 0(a0)
  .word 0xC8850007        # lv.s  reg 0x65, 4(a0)
  .word 0xD8880010        # lv.q  C200 (reg 8), 16(a0)
  .word 0xD88C0021        # lv.q  R300 (reg 0x2C), 32(a0)
  .word 0x60000000        # a vector operation: handed to vfpu_exec
  .word 0xF8A80000        # sv.q  C200, 0(a1)
  .word 0xF8AC0011        # sv.q  R300, 16(a1)
  .word 0xE8A50023        # sv.s  reg 0x65, 32(a1)
  .word 0xE8A00024        # sv.s  S000, 36(a1)
  jr $ra
  nop

# Unaligned quads: a0 and a1 are 4 bytes past a 16-byte boundary.
  .globl asm_vfpu_unaligned
asm_vfpu_unaligned:
  .word 0xD48C0002        # lvr.q C300 (reg 12), 0(a0)
  .word 0xD48C000C        # lvl.q C300, 12(a0)
  .word 0xF4AC0002        # svr.q C300, 0(a1)
  .word 0xF4AC000C        # svl.q C300, 12(a1)
  jr $ra
  nop

# Branches on the condition bits (vfpu_ctrl word 3): bit k of v0 for test k.
  .globl asm_vfpu_branch
asm_vfpu_branch:
  move $v0, $zero
  .word 0x49010002        # bvt 0, +2 (taken when CC bit 0 is set)
  nop
  ori $v0, $v0, 1         # bit 0: CC0 was clear
  .word 0x49040002        # bvf 1, +2
  nop
  ori $v0, $v0, 2         # bit 1: CC1 was set
  .word 0x49170002        # bvtl 5, +2
  ori $v0, $v0, 4         # bit 2: only when CC5 is set (likely slot)
  ori $v0, $v0, 8         # bit 3: CC5 was clear
  .word 0x49120001        # bvfl 4, +1
  ori $v0, $v0, 16        # bit 4: only when CC4 is clear
  jr $ra
  nop

# Sorting steps and colour packers, run by vfpu_exec. In (a0): the quad to sort
# at 0, four colour words at 16, a background quad at 32. Out (a1): vsrt1..4 at
# 0..48, vsrt1 with prefixes at 64, vt4444, vt5551, vt5650 at 80, 96, 112.
  .globl asm_vfpu_sort_pack
asm_vfpu_sort_pack:
  .word 0xD8800000        # lv.q  C000, 0(a0)
  .word 0xD8840010        # lv.q  C100, 16(a0)
  .word 0xD88C0020        # lv.q  C300, 32(a0)
  .word 0xD0408088        # vsrt1.q C200, C000
  .word 0xF8A80000        # sv.q  C200, 0(a1)
  .word 0xD0418088        # vsrt2.q C200, C000
  .word 0xF8A80010        # sv.q  C200, 16(a1)
  .word 0xD0488088        # vsrt3.q C200, C000
  .word 0xF8A80020        # sv.q  C200, 32(a1)
  .word 0xD0498088        # vsrt4.q C200, C000
  .word 0xF8A80030        # sv.q  C200, 48(a1)
  .word 0xDC01001B        # vpfxs [-w, z, y, x]
  .word 0xDE000401        # vpfxd lane 0 clamped to [0, 1], lane 2 masked
  .word 0xD040808C        # vsrt1.q C300, C000
  .word 0xF8AC0040        # sv.q  C300, 64(a1)
  .word 0xD0068088        # vzero.q C200
  .word 0xD0598488        # vt4444.q C200, C100
  .word 0xF8A80050        # sv.q  C200, 80(a1)
  .word 0xD0068088        # vzero.q C200
  .word 0xD05A8488        # vt5551.q C200, C100
  .word 0xF8A80060        # sv.q  C200, 96(a1)
  .word 0xD0068088        # vzero.q C200
  .word 0xD05B8488        # vt5650.q C200, C100
  .word 0xF8A80070        # sv.q  C200, 112(a1)
  jr $ra
  nop
