# Stand-in for the routine that turns an end sector (a0) into the CD position record at a1: it
# logs the call, writes the sector there and leaves v1 = the sector.
        .set noreorder
        .include "call_log.inc"
        .text
cd_position:
        log_call 6
        sw $a0, 0($a1)
        jr $ra
        addu $v1, $a0, $zero
