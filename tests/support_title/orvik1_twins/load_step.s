# Stand-in for the game's load step: each call takes the next row of a script and writes its load
# stage, stage-5 sub-word, game state and tally word; past the script's end it changes nothing.
# Script: 0x801F0200 rows taken, 0x801F0204 row count (at most 16), rows of four words from
# 0x801F0210. Leaves v0 = the row index taken and v1 = the load stage after the step.
        .set noreorder
        .include "call_log.inc"
        .text
load_step:
        log_call 4
        lui $t0, 0x801F
        lw $t1, 0x200($t0)
        lw $t2, 0x204($t0)
        addu $v0, $t1, $zero
        sltu $t3, $t1, $t2
        beqz $t3, unchanged
        sltiu $t3, $t1, 16
        beqz $t3, unchanged
        addiu $t3, $t1, 1
        sw $t3, 0x200($t0)
        sll $t1, $t1, 4
        addu $t1, $t1, $t0
        lui $t4, 0x8007
        lw $t5, 0x210($t1)
        lw $t6, 0x214($t1)
        sw $t5, 0x5864($t4)
        sw $t6, 0x576C($t4)
        lw $t5, 0x218($t1)
        lw $t6, 0x21C($t1)
        sw $t5, 0x57D8($t4)
        sw $t6, 0x56B0($t4)
unchanged:
        lui $t4, 0x8007
        lw $v1, 0x5864($t4)
        jr $ra
        nop
