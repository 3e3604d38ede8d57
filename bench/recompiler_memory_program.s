# A memory-bound guest loop for the recompiler benchmark: a0 times, the 64 KiB buffer at s0 is
# copied word by word to s1 while its words and bytes are summed up, a byte of the running sum
# going into each copied word; the round's sums then pass through the scratchpad at s2. Ten
# instructions per word, four of them memory accesses. Ends with BREAK, and a
# jump that is never reached ends the block, which would otherwise run on over the empty RAM.
        .set noreorder
        .text
start:
        lui $s0, 0x8010
        lui $s1, 0x8011
        lui $s2, 0x1F80
        move $v0, $zero
        move $v1, $zero
round:
        move $t0, $s0
        move $t1, $s1
        ori $t2, $zero, 0x4000
copy:
        lw $t3, 0($t0)
        lbu $t4, 1($t0)
        addu $v0, $v0, $t3
        xor $v1, $v1, $t4
        sw $t3, 0($t1)
        sb $v1, 3($t1)
        addiu $t0, $t0, 4
        addiu $t2, $t2, -1
        bne $t2, $zero, copy
        addiu $t1, $t1, 4
        sw $v0, 0($s2)
        sw $v1, 4($s2)
        lw $t5, 0($s2)
        lw $t6, 4($s2)
        addu $v0, $t5, $t6
        addiu $a0, $a0, -1
        bne $a0, $zero, round
        nop
        break
halt:
        b halt
        nop
