#pragma once
// The memset loop compilers emit (a0 the destination, a1 the count of words), which the
// recompiler replaces by a host memset. Its labels are `memset_loop` and `memset_done`.

#include <string_view>

namespace psx::testing {

inline constexpr std::string_view kMemsetLoopSource = R"(
        beq $a1, $zero, memset_done
        addiu $v0, $a1, -1
        li $v1, -1
    memset_loop:
        sw $zero, 0($a0)
        addiu $v0, $v0, -1
        bne $v0, $v1, memset_loop
        addiu $a0, $a0, 4
    memset_done:
        jr $ra
        nop
)";

}  // namespace psx::testing
