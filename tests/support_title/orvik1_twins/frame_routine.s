# Stand-in for one of the per-frame routines the level-transition update calls first: it logs the
# call and leaves v0 = ID and v1 = ID << 8.
        .set noreorder
        .include "call_log.inc"
        .text
frame_routine:
        log_call ID
        addiu $v0, $zero, ID
        jr $ra
        addiu $v1, $zero, (ID << 8)
