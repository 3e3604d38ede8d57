# The level-transition update: three per-frame routines, then load steps for as long as each one
# moves the load's progress key (load stage * 256, plus the stage-5 sub-word at stage 5) and the
# game stays in its loading state below stage 12, never with the tally shown from stage 11 on.
# Works in s-registers only, so that v0, v1 and the temporaries stay as the last call left them.
        .set noreorder
        .text

# The progress key as a signed 64-bit pair; s0 holds 0x80070000, s6 is scratch.
        .macro key hi, lo
        lw \lo, 0x5864($s0)
        nop
        sra \hi, \lo, 24
        addiu $s6, \lo, -5
        bnez $s6, 1f
        sll \lo, \lo, 8
        lw $s6, 0x576C($s0)
        nop
        addu $s6, \lo, $s6
        sltu \lo, $s6, \lo
        addu \hi, \hi, \lo
        addu \lo, $s6, $zero
1:
        .endm

# One load step; leaves for done unless the key grew.
        .macro step
        key $s1, $s2
        jal 0x80015370
        addiu $a0, $zero, 1
        key $s3, $s4
        slt $s5, $s1, $s3
        bnez $s5, 2f
        nop
        bne $s1, $s3, done
        nop
        sltu $s5, $s2, $s4
        beqz $s5, done
        nop
2:
        .endm

level_transition_update:
        addiu $sp, $sp, -32
        sw $ra, 28($sp)
        sw $s0, 0($sp)
        sw $s1, 4($sp)
        sw $s2, 8($sp)
        sw $s3, 12($sp)
        sw $s4, 16($sp)
        sw $s5, 20($sp)
        sw $s6, 24($sp)
        jal 0x8004A7EC
        nop
        jal 0x80037BD4
        nop
        jal 0x8002DA74
        nop
        lui $s0, 0x8007
        lw $s5, 0x5864($s0)
        lw $s6, 0x56B0($s0)
        slti $s5, $s5, 11
        bnez $s5, first
        nop
        bnez $s6, done
        nop
first:
        step
again:
        lw $s5, 0x57D8($s0)
        addiu $s6, $zero, 1
        bne $s5, $s6, done
        nop
        lw $s5, 0x5864($s0)
        nop
        slti $s6, $s5, 12
        beqz $s6, done
        slti $s6, $s5, 11
        bnez $s6, 3f
        nop
        lw $s6, 0x56B0($s0)
        nop
        bnez $s6, done
        nop
3:
        step
        b again
        nop
done:
        lw $ra, 28($sp)
        lw $s0, 0($sp)
        lw $s1, 4($sp)
        lw $s2, 8($sp)
        lw $s3, 12($sp)
        lw $s4, 16($sp)
        lw $s5, 20($sp)
        lw $s6, 24($sp)
        jr $ra
        addiu $sp, $sp, 32
