# A stand-in for the second title's routine that links its depth bins into the ordering table:
# the chains of the non-empty main pairs (from the word at 0x80066FFC up to the word at
# 0x80067168), then the extra pair's (word at 0x80067000), joined tail to head into one list
# ended by the link 0xFFFFFF. v0 = the list's first packet, 0 when every pair is empty.
        .set noreorder
        .set noat
        .text
depth_bins_link:
        move $t0, $ra
        lui $at, 0x8006
        lw $t1, 0x6FFC($at)
        lw $t2, 0x7168($at)
        lw $t3, 0x7000($at)
        move $v0, $zero
        move $t4, $zero
main_loop:
        sltu $t9, $t2, $t1
        bne $t9, $zero, main_done
        nop
        bal link_pair
        move $a0, $t1
        b main_loop
        addiu $t1, $t1, 8
main_done:
        bal link_pair
        move $a0, $t3
        beq $t4, $zero, done
        nop
        lw $t7, 0($t4)
        lui $t8, 0xFF00
        and $t7, $t7, $t8
        lui $t8, 0x00FF
        ori $t8, $t8, 0xFFFF
        or $t7, $t7, $t8
        sw $t7, 0($t4)
done:
        move $ra, $t0
        jr $ra
        nop

# a0 = a pair: its chain goes behind the previous tail t4 (or starts the list in v0).
link_pair:
        lw $t5, 4($a0)
        lw $t6, 0($a0)
        beq $t5, $zero, pair_done
        nop
        bne $t4, $zero, pair_link
        nop
        b pair_linked
        move $v0, $t5
pair_link:
        lw $t7, 0($t4)
        lui $t8, 0xFF00
        and $t7, $t7, $t8
        lui $t8, 0x00FF
        ori $t8, $t8, 0xFFFF
        and $t9, $t5, $t8
        or $t7, $t7, $t9
        sw $t7, 0($t4)
pair_linked:
        move $t4, $t6
pair_done:
        jr $ra
        nop
