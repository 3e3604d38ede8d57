#pragma once
// Guest programs around LoadExec: the entry code of a loaded executable that shows it ran, and a
// caller that asks the BIOS for one.

#include <cstdint>
#include <format>
#include <string>
#include <string_view>

namespace bios_test {

// Assembly of a loaded executable's entry code: it records the registers it starts with at
// 0x80031000 (v0, ra, sp, gp, then 0x4F4B to show that it ran) and ends the run at `returnAddress`.
inline std::string entryProbe(std::uint32_t returnAddress) {
    return std::format(R"(
    lui   $t0, 0x8003
    sw    $v0, 0x1000($t0)
    sw    $ra, 0x1004($t0)
    sw    $sp, 0x1008($t0)
    sw    $gp, 0x100C($t0)
    li    $t1, 0x4F4B
    sw    $t1, 0x1010($t0)
    li    $t1, 0x{:X}
    jr    $t1
    nop
)",
                       returnAddress);
}

// Assembly of a guest caller of LoadExec(name, stackBase, stackOffset) (A0:0x51). A call that comes
// back is a refusal: the caller stores its v0 at 0x80032000 and ends the run at `returnAddress`.
inline std::string loadExecCaller(std::string_view name, std::uint32_t stackBase, std::uint32_t stackOffset,
                                  std::uint32_t returnAddress) {
    std::string quoted;  // the assembler reads a backslash as an escape
    for (const char c : name) {
        if (c == '\\') quoted += '\\';
        quoted += c;
    }
    return std::format(R"(
    .set noreorder
    la    $a0, name
    li    $a1, 0x{:X}
    li    $a2, 0x{:X}
    jal   0x800000a0
    li    $t1, 0x51
    lui   $t0, 0x8003
    sw    $v0, 0x2000($t0)
    li    $t1, 0x{:X}
    jr    $t1
    nop
    .align 2
name:
    .asciz "{}"
)",
                       stackBase, stackOffset, returnAddress, quoted);
}

}  // namespace bios_test
