# The CD loader's bookkeeping: the archive read of a0-a3 (sector base, destination, length, byte
# offset) goes to the transfer; only a complete one moves the CD position record to the read's end
# sector and leaves the loader's words and v0 = 2. Otherwise the routine leaves everything as it was.
        .set noreorder
        .text
cd_loader:
        addiu $sp, $sp, -32
        sw $ra, 28($sp)
        sw $s0, 0($sp)
        sw $s1, 4($sp)
        sw $s2, 8($sp)
        sw $s3, 12($sp)
        sw $s4, 16($sp)
        sw $s5, 20($sp)
        addu $s1, $a0, $zero
        addu $s2, $a1, $zero
        addu $s3, $a2, $zero
        addu $s4, $a3, $zero
        lw $s5, 48($sp)                 # the token, which a loader read does not keep
        jal 0x80010000                  # the archive transfer: t0 bytes covered, t1 refused
        nop
        bnez $t1, done
        nop
        bne $t0, $s3, done
        nop
        srl $a0, $s4, 11
        addu $a0, $a0, $s1
        lui $a1, 0x8007
        jal 0x80064094
        addiu $a1, $a1, 0x6B98
        lui $s0, 0x8007
        addiu $s5, $s3, 2047
        srl $s5, $s5, 11
        sw $s5, 0x6B94($s0)
        sw $s2, 0x6B9C($s0)
        sw $zero, 0x6BB8($s0)
        sw $zero, 0x588C($s0)
        sw $zero, 0x56E0($s0)
        addiu $v0, $zero, 2
done:
        lw $ra, 28($sp)
        lw $s0, 0($sp)
        lw $s1, 4($sp)
        lw $s2, 8($sp)
        lw $s3, 12($sp)
        lw $s4, 16($sp)
        lw $s5, 20($sp)
        jr $ra
        addiu $sp, $sp, 32
