# Module entry: runs main(0, 0) and returns its result in v0.
  .set noreorder
  .section .text.start, "ax"
  .globl _start
  .type _start, @function
  .ent _start
_start:
  addiu $sp, $sp, -16
  sw $ra, 12($sp)
  move $a0, $zero
  jal main
  move $a1, $zero
  lw $ra, 12($sp)
  jr $ra
  addiu $sp, $sp, 16
  .end _start
