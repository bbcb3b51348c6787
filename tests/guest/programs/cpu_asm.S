# Hand-written routines for what a compiler rarely emits on purpose: delay
# slots that change the branch operands, likely branches, branch-and-link,
# the handheld CPU's own encodings and unaligned accesses.
  .set noreorder
  .set noat
  .text

# a0 == 0: 6, else 106. The slot always runs.
  .globl asm_delay_slot
asm_delay_slot:
  beq $a0, $zero, 1f
  addiu $v0, $zero, 5
  addiu $v0, $v0, 100
1:
  # The slot changes a0 after the condition was taken from it.
  bne $a0, $zero, 2f
  addiu $a0, $a0, -1
  addiu $v0, $v0, 0x1000
2:
  jr $ra
  addiu $v0, $v0, 1

# Likely branches run their slot only when taken: a0 == 0 gives 20007, else 1100.
  .globl asm_likely
asm_likely:
  move $v0, $zero
  beql $a0, $zero, 1f
  addiu $v0, $v0, 7
  addiu $v0, $v0, 100
1:
  bnel $a0, $zero, 2f
  addiu $v0, $v0, 1000
  addiu $v0, $v0, 20000
2:
  # A counted loop closed by a likely branch whose slot is the loop's last step.
  li $t0, 3
3:
  addiu $t0, $t0, -1
  bgtzl $t0, 3b
  addiu $v0, $v0, 0x100
  blezl $a0, 4f
  addiu $v0, $v0, 0x1000
4:
  bltzl $a0, 5f
  addiu $v0, $v0, 0x2000
  bgezl $a0, 5f
  addiu $v0, $v0, 0x4000
5:
  jr $ra
  nop

# Branch-and-link: a0 >= 0 calls add5, a0 < 0 calls add7; ra is written either way.
  .globl asm_link
asm_link:
  addiu $sp, $sp, -8
  sw $ra, 4($sp)
  move $v0, $zero
  bgezal $a0, link_add5
  nop
  move $v1, $ra          # link register of a branch that may not be taken
  bltzal $a0, link_add7
  nop
  bal link_add5
  nop
  subu $v1, $ra, $v1     # 20: the distance between the two links
  sll $v1, $v1, 16
  addu $v0, $v0, $v1
  lw $ra, 4($sp)
  jr $ra
  addiu $sp, $sp, 8
link_add5:
  jr $ra
  addiu $v0, $v0, 5
link_add7:
  jr $ra
  addiu $v0, $v0, 7

# movz/movn: v0 = (a2 == 0 ? a1 : a0) + (a2 != 0 ? 0x100 : 0)
  .globl asm_movzn
asm_movzn:
  move $v0, $a0
  movz $v0, $a1, $a2
  li $t0, 0x100
  move $t1, $zero
  movn $t1, $t0, $a2
  jr $ra
  addu $v0, $v0, $t1

# Jumps inside a function: 3 * a0 for a0 > 0.
  .globl asm_jump
asm_jump:
  move $v0, $zero
1:
  addiu $v0, $v0, 3
  addiu $a0, $a0, -1
  bgtz $a0, 1b
  nop
  j 2f
  nop
  addiu $v0, $v0, 1000
2:
  jr $ra
  nop

# A jump table by hand: table entries are code addresses in data.
  .globl asm_jump_table
asm_jump_table:
  sltiu $t0, $a0, 4
  beq $t0, $zero, 9f
  sll $t1, $a0, 2
  lui $t2, %hi(jt_table)
  addu $t2, $t2, $t1
  lw $t3, %lo(jt_table)($t2)
  jr $t3
  li $v0, 1000
jt_0:
  b 8f
  addiu $v0, $v0, 1
jt_1:
  b 8f
  addiu $v0, $v0, 20
jt_2:
  addiu $v0, $v0, 300     # falls into the next case
jt_3:
  addiu $v0, $v0, 4000
8:
  jr $ra
  nop
9:
  jr $ra
  li $v0, -1

# A function whose second half is also entered through a code address kept in
# data (a relocated label that is no case of a jump table), with a loop back
# onto that label: v0 = 2 * a0, then 7 is added until v0 reaches 100.
  .globl asm_mid_entry
asm_mid_entry:
  sll $v0, $a0, 1
  .globl asm_mid_half
asm_mid_half:
  addiu $v0, $v0, 7
  sltiu $t0, $v0, 100
  bne $t0, $zero, asm_mid_half
  nop
  jr $ra
  nop

# Enters asm_mid_half through its address in data with v0 = a0.
  .globl asm_call_mid
asm_call_mid:
  addiu $sp, $sp, -8
  sw $ra, 0($sp)
  lui $t0, %hi(mid_pointer)
  lw $t0, %lo(mid_pointer)($t0)
  jalr $t0
  move $v0, $a0
  lw $ra, 0($sp)
  jr $ra
  addiu $sp, $sp, 8

  .data
mid_pointer:
  .word asm_mid_half
  .text

# The handheld's own encodings (SPECIAL group), results into a2[0..7].
  .globl asm_allegrex
asm_allegrex:
  .word 0x00801016        # clz  v0, a0
  sw $v0, 0($a2)
  .word 0x00A01817        # clo  v1, a1
  sw $v1, 4($a2)
  .word 0x0085402C        # max  t0, a0, a1
  sw $t0, 8($a2)
  .word 0x0085482D        # min  t1, a0, a1
  sw $t1, 12($a2)
  mthi $zero
  mtlo $a0
  .word 0x0085001C        # madd  a0, a1
  .word 0x0085001D        # maddu a0, a1
  .word 0x0085002E        # msub  a0, a1
  mfhi $t0
  sw $t0, 16($a2)
  mflo $t0
  sw $t0, 20($a2)
  .word 0x0085002F        # msubu a0, a1
  mflo $t0
  sw $t0, 24($a2)
  .word 0x7C045520        # bitrev t2, a0
  sw $t2, 28($a2)
  jr $ra
  nop

# The interrupt-control pair and the word byte swap, which the assembler lacks.
# Results into a2[0..3]; returns what the last mtic wrote.
  .globl asm_intc_wsbw
asm_intc_wsbw:
  .word 0x70080024        # mfic t0
  sw $t0, 0($a2)
  .word 0x70040026        # mtic a0
  .word 0x70090024        # mfic t1
  sw $t1, 4($a2)
  .word 0x7C0440E0        # wsbw t0, a0
  sw $t0, 8($a2)
  .word 0x70000026        # mtic zero
  .word 0x70000024        # mfic zero (no effect)
  .word 0x700A0024        # mfic t2
  sw $t2, 12($a2)
  .word 0x70050026        # mtic a1
  jr $ra
  .word 0x70020024        # mfic v0, in the delay slot

# The same family in MIPS32 encodings, plus the release-2 bit operations.
  .globl asm_mips32r2
asm_mips32r2:
  clz $t0, $a0
  sw $t0, 0($a2)
  clo $t0, $a1
  sw $t0, 4($a2)
  mthi $a1
  mtlo $a0
  madd $a0, $a1
  maddu $a0, $a1
  msub $a1, $a1
  msubu $a0, $a0
  mfhi $t0
  sw $t0, 8($a2)
  mflo $t0
  sw $t0, 12($a2)
  ext $t0, $a0, 3, 7
  sw $t0, 16($a2)
  move $t0, $a1
  ins $t0, $a0, 8, 12
  sw $t0, 20($a2)
  seb $t0, $a0
  sw $t0, 24($a2)
  seh $t0, $a0
  sw $t0, 28($a2)
  wsbh $t0, $a0
  sw $t0, 32($a2)
  rotr $t0, $a0, 12
  sw $t0, 36($a2)
  rotrv $t0, $a0, $a1
  sw $t0, 40($a2)
  mult $a0, $a1
  mfhi $t0
  sw $t0, 44($a2)
  multu $a0, $a1
  mfhi $t0
  sw $t0, 48($a2)
  mul $t0, $a0, $a1
  sw $t0, 52($a2)
  sra $t0, $a0, 7
  sw $t0, 56($a2)
  srav $t0, $a0, $a1
  sw $t0, 60($a2)
  jr $ra
  nop

# Unaligned words: a0 points at 16 bytes to read, a1 at 16 bytes to write.
# Reads at offsets 1, 2, 3 (lwl/lwr pairs and lone halves), writes at 1, 2, 3.
  .globl asm_unaligned
asm_unaligned:
  lwr $t0, 1($a0)
  lwl $t0, 4($a0)
  lwr $t1, 2($a0)
  lwl $t1, 5($a0)
  lwr $t2, 3($a0)
  lwl $t2, 6($a0)
  li $t3, -1
  lwl $t3, 9($a0)         # only the upper bytes from memory
  li $t4, -1
  lwr $t4, 10($a0)        # only the lower bytes from memory
  swr $t0, 1($a1)
  swl $t0, 4($a1)
  swl $t1, 10($a1)        # lone halves of a store
  swr $t2, 13($a1)
  addu $v0, $t0, $t1
  addu $v0, $v0, $t2
  xor $v0, $v0, $t3
  jr $ra
  xor $v0, $v0, $t4

# Every load width and sign from a0; stores of every width into a1.
  .globl asm_loads
asm_loads:
  lb $t0, 0($a0)
  lbu $t1, 1($a0)
  lh $t2, 2($a0)
  lhu $t3, 4($a0)
  lw $t4, 8($a0)
  sw $t0, 0($a1)
  sw $t1, 4($a1)
  sw $t2, 8($a1)
  sw $t3, 12($a1)
  sb $t4, 16($a1)
  sh $t4, 18($a1)
  sw $t4, 20($a1)
  lw $zero, 8($a0)         # a load into r0 changes nothing
  ll $t5, 8($a0)
  addiu $t5, $t5, 1
  sc $t5, 24($a1)
  sw $t5, 28($a1)          # sc leaves 1 in its register
  jr $ra
  addu $v0, $zero, $zero

# Float to int in the four modes of the FPU control word, then the fixed
# round/trunc/ceil/floor forms; results into a1[0..7]. The mode is restored.
  .globl asm_fpu_modes
asm_fpu_modes:
  mtc1 $a0, $f4
  cfc1 $t9, $31
  ctc1 $zero, $31
  cvt.w.s $f6, $f4
  swc1 $f6, 0($a1)
  li $t0, 1
  ctc1 $t0, $31
  cvt.w.s $f6, $f4
  swc1 $f6, 4($a1)
  li $t0, 2
  ctc1 $t0, $31
  cvt.w.s $f6, $f4
  swc1 $f6, 8($a1)
  li $t0, 3
  ctc1 $t0, $31
  cvt.w.s $f6, $f4
  mfc1 $t1, $f6
  sw $t1, 12($a1)
  ctc1 $t9, $31
  round.w.s $f6, $f4
  swc1 $f6, 16($a1)
  trunc.w.s $f6, $f4
  swc1 $f6, 20($a1)
  ceil.w.s $f6, $f4
  swc1 $f6, 24($a1)
  floor.w.s $f6, $f4
  swc1 $f6, 28($a1)
  jr $ra
  nop

# Comparisons and condition branches: bit k of v0 = outcome of test k.
  .globl asm_fpu_cmp
asm_fpu_cmp:
  mtc1 $a0, $f0
  mtc1 $a1, $f2
  move $v0, $zero
  c.eq.s $f0, $f2
  bc1f 1f
  nop
  ori $v0, $v0, 1
1:
  c.lt.s $f0, $f2
  bc1t 2f
  nop
  b 3f
  nop
2:
  ori $v0, $v0, 2
3:
  c.le.s $f0, $f2
  bc1tl 4f
  ori $v0, $v0, 4         # only when taken
4:
  c.un.s $f0, $f2
  bc1fl 5f
  ori $v0, $v0, 8         # only when ordered
5:
  c.ult.s $f0, $f2
  bc1t 6f
  nop
  ori $v0, $v0, 16        # not less and ordered
6:
  # Arithmetic: v1 = bits of -abs(a) + a*b - a/b converted to int by truncation.
  abs.s $f4, $f0
  neg.s $f4, $f4
  mul.s $f6, $f0, $f2
  add.s $f4, $f4, $f6
  div.s $f6, $f0, $f2
  sub.s $f4, $f4, $f6
  mov.s $f8, $f4
  trunc.w.s $f8, $f8
  mfc1 $v1, $f8
  sll $v1, $v1, 8
  or $v0, $v0, $v1
  jr $ra
  nop

# A branch whose slot holds a branch target of another branch: a0 != 0 skips
# the first add by branching straight into the second branch's slot.
  .globl asm_branch_in_slot
asm_branch_in_slot:
  move $v0, $zero
  bne $a0, $zero, 1f
  nop
  addiu $v0, $v0, 1
  beq $zero, $zero, 2f
1:
  addiu $v0, $v0, 10      # slot of the branch above, and a branch target
  addiu $v0, $v0, 100
2:
  jr $ra
  nop

  .section .rodata
  .align 2
jt_table:
  .word jt_0, jt_1, jt_2, jt_3
