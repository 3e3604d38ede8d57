# Stand-in for the archive transfer: an archive of the byte count at 0x801F0300 whose byte at
# position p is (p ^ (p >> 11)) & 0xFF. Copies what of the read the archive holds to the
# destination and answers t0 = bytes covered, t1 = 0 (never refused). Touches no v- or s-register,
# and logs nothing: the native's transfer is a host service, not a guest call.
        .set noreorder
        .text
archive_transfer:
        lui $t2, 0x801F
        lw $t2, 0x300($t2)
        nop
        addu $t0, $zero, $zero
        sltu $t3, $a3, $t2
        beqz $t3, done                  # the read starts past the archive's end
        subu $t3, $t2, $a3              # what the archive holds from the offset on
        sltu $t4, $a2, $t3
        beqz $t4, 1f
        nop
        addu $t3, $a2, $zero
1:
        addu $t0, $t3, $zero
        addu $t4, $a3, $zero            # archive position
        addu $t5, $a1, $zero            # destination
        addu $t6, $a3, $t3              # end position
copy:
        beq $t4, $t6, done
        srl $t7, $t4, 11
        xor $t7, $t7, $t4
        sb $t7, 0($t5)
        addiu $t4, $t4, 1
        b copy
        addiu $t5, $t5, 1
done:
        jr $ra
        addu $t1, $zero, $zero
