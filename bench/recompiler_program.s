# A CPU-bound guest loop for the recompiler benchmark: integer arithmetic, loads and stores of
# bytes, halfwords and words, and taken and untaken branches. 20 instructions per iteration on
# the long path; a0 holds the iteration count, s0 the data area. Ends with BREAK, which every
# layout of the benchmark hands back to its caller, and a jump that is never reached ends the
# block, which would otherwise run on over the empty RAM.
        .set noreorder
        .text
start:
        lui $s0, 0x8010
        move $t1, $zero
        move $t2, $zero
        move $t7, $zero
loop:
        andi $a1, $t1, 0x3C
        addu $a1, $a1, $s0
        lw $t0, 0($a1)
        addiu $t1, $t1, 3
        xor $t2, $t2, $t1
        sll $t3, $t2, 3
        addu $t0, $t0, $t3
        sw $t0, 0($a1)
        lbu $t4, 5($a1)
        sltu $t5, $t4, $t1
        beq $t5, $zero, skip
        andi $t6, $t0, 0xFF
        subu $t7, $t7, $t6
        sra $t7, $t7, 1
skip:
        lhu $t8, 8($s0)
        or $t9, $t8, $t2
        sh $t9, 10($s0)
        addiu $a0, $a0, -1
        bne $a0, $zero, loop
        srl $v0, $t9, 2
        break
halt:
        b halt
        nop
