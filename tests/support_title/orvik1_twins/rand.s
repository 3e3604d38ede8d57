# The game's linear congruential generator: the seed word times 1103515245 plus 12345, and the
# new seed's bits 16-30 as the result.
        .set noreorder
        .set noat
        .text
rand:
        lui $at, 0x8007
        lw $v0, 0x5AC0($at)
        lui $v1, 0x41C6
        ori $v1, $v1, 0x4E6D
        mult $v0, $v1
        mflo $a0
        addiu $v0, $a0, 12345
        sw $v0, 0x5AC0($at)
        srl $v0, $v0, 16
        jr $ra
        andi $v0, $v0, 0x7FFF
