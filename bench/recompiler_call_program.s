# A call-bound guest loop for the recompiler benchmark: a0 times, two small leaf functions are
# called with JAL and return with JR, each pushing and popping registers on the stack at sp.
# No loaded value is read by the instruction right after its load, as compilers order them.
# 24 instructions per iteration. Ends with BREAK, and a
# jump that is never reached ends the block, which would otherwise run on over the empty RAM.
        .set noreorder
        .text
start:
        move $t0, $zero
        move $t1, $zero
loop:
        jal mix
        move $a1, $t0
        jal fold
        move $a2, $v0
        addu $t0, $t0, $v0
        addiu $a0, $a0, -1
        bne $a0, $zero, loop
        addiu $t1, $t1, 1
        break
halt:
        b halt
        nop
mix:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
        sw $s0, 0($sp)
        addu $s0, $a1, $a1
        xor $v0, $s0, $t1
        lw $ra, 4($sp)
        lw $s0, 0($sp)
        jr $ra
        addiu $sp, $sp, 8
fold:
        addiu $sp, $sp, -4
        sw $a2, 0($sp)
        lw $v0, 0($sp)
        addiu $sp, $sp, 4
        sll $v0, $v0, 1
        jr $ra
        srl $v0, $v0, 3
