#pragma once
// The memset loop compilers emit (a0 the destination, a1 the count of words), which the
// recompiler replaces by a host memset. Its labels are `memset_loop` and `memset_done`.

#include <cstdint>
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

// The same loop as words, for programs built without the assembler.
inline constexpr std::uint32_t kMemsetLoopWords[] = {0x10A00006, 0x24A2FFFF, 0x2403FFFF, 0xAC800000, 0x2442FFFF,
                                                     0x1443FFFD, 0x24840004, 0x03E00008, 0x00000000};

}  // namespace psx::testing
