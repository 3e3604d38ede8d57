# The game's square root through its table of roots: the leading count from the GTE, the value
# brought to a mantissa of 64..255 by an even shift, the table's signed halfword for the mantissa,
# shifted left by half the remaining even shift. a0 = table, a1 = value, a2 = where the result
# goes: the root with 12 fraction bits, then evenShift, rootShift, valueShift and tableOffset.
# A value of 0 reads no table entry and stores five zeros. v0 = the root with its fraction.
        .set noreorder
        .set noat
        .text
table_square_root:
        mtc2 $a1, $30
        beq $a1, $zero, zero_value
        nop
        mfc2 $t0, $31
        nop
        addiu $t1, $zero, -2
        and $t1, $t0, $t1           # evenShift
        addiu $t2, $zero, 30
        subu $t2, $t2, $t1
        sra $t2, $t2, 1             # rootShift
        slti $t3, $t1, 24
        bne $t3, $zero, shift_right
        nop
        addiu $t4, $t0, 8
        andi $t4, $t4, 0x1E
        sllv $t5, $a1, $t4          # mantissa
        b read_table
        addiu $t6, $zero, 24        # valueShift
shift_right:
        addiu $t6, $zero, 24
        subu $t6, $t6, $t1          # valueShift
        andi $t4, $t6, 0x1E
        srav $t5, $a1, $t4          # mantissa
read_table:
        sll $t7, $t5, 1
        addiu $t7, $t7, -128        # tableOffset
        addu $t8, $a0, $t7
        lh $t9, 0($t8)
        nop
        sllv $v0, $t9, $t2
        sw $v0, 0($a2)
        sw $t1, 4($a2)
        sw $t2, 8($a2)
        sw $t6, 12($a2)
        jr $ra
        sw $t7, 16($a2)
zero_value:
        move $v0, $zero
        sw $zero, 0($a2)
        sw $zero, 4($a2)
        sw $zero, 8($a2)
        sw $zero, 12($a2)
        jr $ra
        sw $zero, 16($a2)
